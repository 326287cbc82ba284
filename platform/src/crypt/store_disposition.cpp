/*
 * Decides what adding a certificate to a store does, from one table that gives a disposition its
 * reaction to a match and an inherit flag. The public functions find their row through ruleFor, so
 * they agree on which dispositions exist. Nothing here touches a store: the caller looks for the
 * match and carries out the returned action.
 */
#include "crypt/store_disposition.h"

#include "crypt/filetime.h"

namespace vaultix::crypt {

namespace {

enum class OnMatch { Refuse, Replace, UseExisting, ReplaceIfNewer, Ignore };

struct Rule {
    DWORD disposition;
    OnMatch onMatch;
    // Set for USE_EXISTING too, where the existing context stays, not just for the replacing
    // forms.
    bool inherit;
};

constexpr Rule kRules[] = {
    {CERT_STORE_ADD_NEW, OnMatch::Refuse, false},
    {CERT_STORE_ADD_USE_EXISTING, OnMatch::UseExisting, true},
    {CERT_STORE_ADD_REPLACE_EXISTING, OnMatch::Replace, false},
    {CERT_STORE_ADD_ALWAYS, OnMatch::Ignore, false},
    {CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES, OnMatch::Replace, true},
    {CERT_STORE_ADD_NEWER, OnMatch::ReplaceIfNewer, false},
    {CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES, OnMatch::ReplaceIfNewer, true},
};

const Rule* ruleFor(DWORD disposition) {
    for (const Rule& rule : kRules) {
        if (rule.disposition == disposition) return &rule;
    }
    return nullptr;
}

// Only a strictly later NotBefore wins; an equal one counts as already present.
bool isNewer(const CertData& incoming, const CertData& existing) {
    return compareFileTime(incoming.info().NotBefore, existing.info().NotBefore) > 0;
}

}  // namespace

// False for an unknown disposition as well as for ADD_ALWAYS; only the nullopt from addAction
// tells the two apart.
bool dispositionMatches(DWORD disposition) {
    const Rule* rule = ruleFor(disposition);
    return rule != nullptr && rule->onMatch != OnMatch::Ignore;
}

bool inheritsProperties(DWORD disposition) {
    const Rule* rule = ruleFor(disposition);
    return rule != nullptr && rule->inherit;
}

std::optional<AddAction> addAction(DWORD disposition, const CertData* existing,
                                   const CertData& incoming) {
    const Rule* rule = ruleFor(disposition);
    // Tested before the missing match, so an unknown disposition is rejected even when nothing
    // matches.
    if (rule == nullptr) return std::nullopt;
    if (existing == nullptr) return AddAction::Add;
    switch (rule->onMatch) {
        case OnMatch::Refuse:
            return AddAction::Refuse;
        case OnMatch::Replace:
            return AddAction::Replace;
        case OnMatch::UseExisting:
            return AddAction::UseExisting;
        case OnMatch::ReplaceIfNewer:
            // An incoming NotBefore one day after the existing one compares above 0 and replaces
            // it; the same or an earlier time is refused.
            return isNewer(incoming, *existing) ? AddAction::Replace : AddAction::Refuse;
        case OnMatch::Ignore:
            // Reached only when a caller passes a match although dispositionMatches said not to
            // look for one; the certificate is then added beside it.
            break;
    }
    return AddAction::Add;
}

}  // namespace vaultix::crypt
