#include "simcard/virtual_card.h"

#include <chrono>
#include <iostream>

#include "engine.h"
#include "image_lock.h"
#include "simcard/card_image.h"
#include "trace.h"

namespace simcard {

struct VirtualCard::Image {
    explicit Image(const std::filesystem::path& file) : path(file), lock(file) {}
    std::filesystem::path path;
    ImageLock lock;
    std::optional<FileStamp> stamp;
};

VirtualCard::VirtualCard(CardModel model) : model_(std::move(model)) {}

VirtualCard::~VirtualCard() = default;

void VirtualCard::use_image(const std::filesystem::path& image) {
    image_ = std::make_unique<Image>(image);
    image_->stamp = file_stamp(image);
}

std::shared_ptr<VirtualCard> VirtualCard::open(const std::filesystem::path& image) {
    auto card = std::make_shared<VirtualCard>(load_image(image));
    card->use_image(image);
    return card;
}

void VirtualCard::attach_image(const std::filesystem::path& image) {
    std::lock_guard lock(mutex_);
    save_image(model_, image);
    use_image(image);
}

std::vector<uint8_t> VirtualCard::atr() {
    std::lock_guard lock(mutex_);
    return model_.atr;
}

std::vector<uint8_t> VirtualCard::transmit(const std::vector<uint8_t>& apdu) {
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // A command outside a transaction is a transaction of its own.
    const bool alone = image_ && transactions_ == 0;
    if (alone) {
        image_->lock.acquire();
        reload_if_replaced();
    }
    const Bytes out = execute(apdu).encode();
    if (alone) image_->lock.release();
    if (trace_)
        trace_->exchange(apdu, out,
                         std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start));
    return out;
}

void VirtualCard::begin_transaction() {
    std::lock_guard lock(mutex_);
    if (!image_ || transactions_++ > 0) return;
    image_->lock.acquire();
    reload_if_replaced();
}

void VirtualCard::end_transaction() {
    std::lock_guard lock(mutex_);
    if (!image_ || transactions_ == 0 || --transactions_ > 0) return;
    image_->lock.release();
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
        save_image(model_, image_->path);
        image_->stamp = file_stamp(image_->path);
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
    // An image that cannot be examined (its folder moved away) was not saved by another
    // process: the card keeps what it holds, and a change it cannot save fails as before.
    const auto now = file_stamp(image_->path);
    if (!now || now == image_->stamp) return;
    try {
        model_ = load_image(image_->path);
        image_->stamp = now;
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
