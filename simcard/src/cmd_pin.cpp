// VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER. A PIN compares the bytes it was set
// to (a padded PIN is stored padded); each wrong value costs a try, and the counter and
// value are saved with the image at once.
#include "commands.h"

namespace simcard::commands {
namespace {

struct PinTarget {
    PinObject* pin;
    FilePath df;
};

std::optional<PinTarget> pin_of(Session& s, uint8_t p2) {
    PinTarget t{nullptr, {}};
    t.pin = find_pin(s, p2, &t.df);
    if (t.pin == nullptr) return std::nullopt;
    return t;
}

// Checks a presented value against the PIN object, counting the try.
uint16_t present(Session& s, const PinTarget& t, ByteView value) {
    PinObject& pin = *t.pin;
    if (pin.blocked()) return sw::kAuthenticationBlocked;
    if (!pin.value.equals(value)) {
        --pin.tries_left;
        s.security.verified.erase({t.df, pin.reference});
        s.changed = true;
        return sw::tries_left(pin.tries_left);
    }
    if (pin.tries_left != pin.max_tries) {
        pin.tries_left = pin.max_tries;
        s.changed = true;
    }
    return sw::kOk;
}

bool acceptable_new_value(const PinObject& pin, ByteView value) {
    return value.size() >= pin.min_length && value.size() <= pin.max_length;
}

void set_value(Session& s, PinObject& pin, ByteView value) {
    pin.value = Secret(value);
    pin.tries_left = pin.max_tries;
    s.changed = true;
}

}  // namespace

Response verify(Session& s, const CommandApdu& c) {
    if (c.p1 != 0x00) return sw::kIncorrectP1P2;
    auto t = pin_of(s, c.p2);
    if (!t) return sw::kReferencedDataNotFound;
    if (!c.has_data()) {  // status query: verified, blocked, or the tries left
        if (t->pin->blocked()) return sw::kAuthenticationBlocked;
        if (s.security.is_verified(t->df, t->pin->reference)) return sw::kOk;
        return sw::tries_left(t->pin->tries_left);
    }
    const uint16_t status = present(s, *t, c.data);
    if (status == sw::kOk) s.security.verified.insert({t->df, t->pin->reference});
    return status;
}

Response change_reference_data(Session& s, const CommandApdu& c) {
    if (c.p1 > 0x01) return sw::kIncorrectP1P2;
    auto t = pin_of(s, c.p2);
    if (!t) return sw::kReferencedDataNotFound;
    if (!c.has_data()) return sw::kWrongLength;
    PinObject& pin = *t->pin;
    if (pin.blocked()) return sw::kAuthenticationBlocked;
    ByteView new_value = c.data;
    if (c.p1 == 0x00) {  // old value, then the new one
        if (c.data.size() <= pin.value.size()) return sw::kWrongLength;
        const uint16_t status = present(s, *t, c.data.first(pin.value.size()));
        if (status != sw::kOk) return status;
        new_value = c.data.subspan(pin.value.size());
    } else if (!s.security.is_verified(t->df, pin.reference)) {
        return sw::kSecurityStatusNotSatisfied;
    }
    if (!acceptable_new_value(pin, new_value)) return sw::kWrongData;
    set_value(s, pin, new_value);
    s.security.verified.insert({t->df, pin.reference});
    return sw::kOk;
}

Response reset_retry_counter(Session& s, const CommandApdu& c) {
    if (c.p1 > 0x01) return sw::kIncorrectP1P2;
    auto t = pin_of(s, c.p2);
    if (!t) return sw::kReferencedDataNotFound;
    PinObject& pin = *t->pin;
    PinObject* puk =
        pin.unblock_reference ? s.model.find(t->df)->pin(*pin.unblock_reference) : nullptr;
    if (puk == nullptr) return sw::kConditionsNotSatisfied;
    if (!c.has_data()) return sw::kWrongLength;
    // A PIN that still has tries needs no unblocking; the unblocking code is not consumed.
    if (!pin.blocked()) return sw::kConditionsNotSatisfied;
    const size_t code_length = puk->value.size();
    const bool with_new_value = c.p1 == 0x00;
    if (with_new_value ? c.data.size() <= code_length : c.data.size() != code_length)
        return sw::kWrongLength;
    const uint16_t status = present(s, PinTarget{puk, t->df}, c.data.first(code_length));
    if (status != sw::kOk) return status;
    if (with_new_value) {
        const ByteView new_value = c.data.subspan(code_length);
        if (!acceptable_new_value(pin, new_value)) return sw::kWrongData;
        set_value(s, pin, new_value);
    } else {
        pin.tries_left = pin.max_tries;
        s.changed = true;
    }
    return sw::kOk;
}

}  // namespace simcard::commands
