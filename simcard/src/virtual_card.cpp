#include "simcard/virtual_card.h"

#include <chrono>
#include <iostream>

#include "engine.h"
#include "simcard/card_image.h"
#include "trace.h"

namespace simcard {
namespace {

std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& file) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return t;
}

}  // namespace

VirtualCard::VirtualCard(CardModel model) : model_(std::move(model)) {}

std::shared_ptr<VirtualCard> VirtualCard::open(const std::filesystem::path& image) {
    auto card = std::make_shared<VirtualCard>(load_image(image));
    card->image_ = image;
    card->image_time_ = modified(image);
    return card;
}

void VirtualCard::attach_image(const std::filesystem::path& image) {
    std::lock_guard lock(mutex_);
    save_image(model_, image);
    image_ = image;
    image_time_ = modified(image);
}

std::vector<uint8_t> VirtualCard::atr() {
    std::lock_guard lock(mutex_);
    return model_.atr;
}

std::vector<uint8_t> VirtualCard::transmit(const std::vector<uint8_t>& apdu) {
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const Bytes out = execute(apdu).encode();
    if (trace_)
        trace_->exchange(apdu, out,
                         std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start));
    return out;
}

Response VirtualCard::execute(ByteView apdu) {
    if (failed_) return sw::kNoPreciseDiagnosis;
    // A change that cannot be stored must not happen at all, as on a card whose memory fails:
    // keep the state to go back to (only for the commands that may change it).
    std::optional<CardModel> model_before;
    std::optional<SecurityState> security_before;
    if (image_ && may_change_card(apdu)) {
        model_before = model_;
        security_before = security_;
    }
    Session session{model_, security_};
    Response response = dispatch(session, apdu);
    if (session.changed && !save()) {
        if (model_before) {
            model_ = std::move(*model_before);
            security_ = std::move(*security_before);
        }
        return sw::kMemoryFailure;
    }
    return response;
}

bool VirtualCard::save() {
    if (!image_) return true;
    try {
        save_image(model_, *image_);
        image_time_ = modified(*image_);
        return true;
    } catch (const ImageError& e) {
        std::cerr << "vcard: " << e.what() << '\n';
        return false;
    }
}

void VirtualCard::reset() {
    std::lock_guard lock(mutex_);
    security_.clear();
    reload_if_replaced();
    if (trace_) trace_->note("reset");
}

void VirtualCard::reload_if_replaced() {
    if (!image_) return;
    const auto now = modified(*image_);
    if (now == image_time_) return;
    try {
        model_ = load_image(*image_);
        image_time_ = now;
        failed_ = false;
    } catch (const ImageError& e) {
        // Answer nothing useful rather than overwrite an image someone else damaged.
        std::cerr << "vcard: " << e.what() << '\n';
        failed_ = true;
    }
}

void VirtualCard::set_trace(std::shared_ptr<Trace> trace) {
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
}

CardModel VirtualCard::snapshot() const {
    std::lock_guard lock(mutex_);
    return model_;
}

}  // namespace simcard
