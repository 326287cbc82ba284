// The virtual CardOS card: answers command APDUs like the real card, down to the status
// words, and keeps its persistent state in a card image file when it has one.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/virtual_reader.h"
#include "simcard/apdu.h"
#include "simcard/card_model.h"
#include "simcard/security_state.h"

namespace simcard {

class Trace;

class VirtualCard : public platform::CardEndpoint {
  public:
    // A card held in memory only.
    explicit VirtualCard(CardModel model);
    ~VirtualCard() override;
    // A card whose state lives in the image: every change is saved there at once (atomically).
    // A command whose change cannot be saved answers 65 81 (memory failure) and changes nothing.
    // Throws ImageError when the image cannot be read; the file is then left as it is.
    static std::shared_ptr<VirtualCard> open(const std::filesystem::path& image);
    // Writes the card to the image (atomically) and keeps saving every change there.
    void attach_image(const std::filesystem::path& image);

    std::vector<uint8_t> atr() override;
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override;
    // Power cycle: clears the security state. A card with an image picks up changes that
    // another process saved to the image meanwhile.
    void reset() override;
    // A card with an image holds a lock beside it (ImageLock) for a whole transaction, and for
    // each command outside one, so that programs sharing the image take turns as a card's
    // transaction makes them; it reads the image again first when another process saved it.
    void begin_transaction() override;
    void end_transaction() override;

    // Every later exchange is written to the trace (null: none).
    void set_trace(std::shared_ptr<Trace> trace);
    // A copy of the persistent state.
    CardModel snapshot() const;

  private:
    Response execute(ByteView apdu);
    // Writes the state to the image, if the card has one; false (reported) when it cannot.
    bool save();
    void reload_if_replaced();
    void use_image(const std::filesystem::path& image);

    struct Image;  // the file, its lock and what it was when last read or saved

    mutable std::mutex mutex_;
    CardModel model_;
    SecurityState security_;
    std::unique_ptr<Image> image_;
    unsigned transactions_ = 0;  // nesting of begin_transaction
    std::shared_ptr<Trace> trace_;
    bool failed_ = false;  // the image was replaced by one that cannot be read
};

}  // namespace simcard
