// A card image served into pcscd's vpcd reader by `vcard serve --vpcd`, for the tests that run
// on the real PC/SC stack. All of them share pcscd's one vpcd slot, so every fixture waits the
// same way: until the slot is empty (the card of an earlier test can linger there for a moment
// after its server ended), then until this card is in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>

#include "platform/win32.h"
#include "testing/card_connection.h"
#include "testing/temp_environment.h"

namespace vxtest {

class VpcdCard {
  public:
    // The reader pcscd shows for vpcd's first slot.
    static constexpr const char* kReader = "Virtual PCD 00 00";

    VpcdCard() = default;
    // Stops the server and waits until the card has left the slot.
    ~VpcdCard();
    VpcdCard(const VpcdCard&) = delete;
    VpcdCard& operator=(const VpcdCard&) = delete;

    // Why the pcsc tests cannot run here (no PC/SC service, no vpcd reader, the slot held by a
    // card that does not leave), or "" when they can. A test skips with this text.
    std::string unavailable();
    // Serves the image (its messages go to log; every command to trace when one is named) and
    // waits until the card is in the slot; false when it did not appear.
    bool start(const std::string& vcard_program, const std::string& image,
               const std::string& log = "/dev/null", const std::string& trace = "");
    // Stops the server; its exit status (-1 when it did not exit normally or never ran).
    int stop();

  private:
    bool wait_for_slot(bool card, int milliseconds);

    SCARDCONTEXT context_ = 0;
    pid_t server_ = -1;
};

// The fixture of the tests that reach a card through pcscd's vpcd reader, in a throw-away
// environment (registry, drives, the image's folder). SetUp skips the test (fails it in CI)
// where pcscd or its vpcd reader is missing; otherwise the slot is empty and SetUpCard runs,
// which serves the test's image and connects to it as the test needs. TearDown closes the
// connection and stops the server, which must end as it does on SIGTERM: with status 0.
class VpcdCardTest : public ::testing::Test {
  protected:
    explicit VpcdCardTest(std::string vcard_program) : vcard_(std::move(vcard_program)) {}

    void SetUp() final;
    void TearDown() override;
    // What the test prepares once the reader is there (write and serve its image, connect).
    virtual void SetUpCard() {}

    // Where the test writes the card image it serves (the card saves its changes there).
    std::string image() const { return env_.dir().file("card.json"); }
    // Serves image() and waits until the card is in the slot; the server's messages go to
    // serve.log beside it.
    ::testing::AssertionResult serve();
    // Connects to the served card through the platform's WinSCard (connection_).
    ::testing::AssertionResult connect();

    TempEnvironment env_;
    CardConnection connection_;

  private:
    std::string vcard_;
    VpcdCard vpcd_;
    bool served_ = false;
};

}  // namespace vxtest
