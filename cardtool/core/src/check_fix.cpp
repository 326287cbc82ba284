// Check and fix: starting a check, running it to its next stop, Ignore and the output.
#include "cardtool/check_fix.h"

#include <cstring>

#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardtool/error_texts.h"
#include "cardtool/pin_field.h"
#include "check_tables.h"

namespace cardtool {

void CheckFix::setCard(sc_pkcs15_card_t* p15card) {
    p15card_ = p15card;
    state_ = CheckState{};
    controls_ = CheckControls{};
    entriesExamined_ = 0;
    pinRefused_ = false;
}

Output CheckFix::takeOutput() {
    Output out = std::move(output_);
    output_ = Output{};
    return out;
}

void CheckFix::showString(int mode, const char* text) {
    const std::string t = text ? text : "";
    if (mode & kCheckToStatus) status_ += t;
    std::string shown = (mode & kCheckAfterStatus) ? status_ + "\n" + t : t;
    output_.show((mode & kCheckReplace) ? Show::Replace : Show::Append, shown);
}

void CheckFix::showError(int mode, const char* what, int code) {
    showString(mode, dialogErrorText(what, code).c_str());
}

int CheckFix::listFiles() {
    sc_path_t path;
    sc_format_path(kApplicationFolder, &path);
    int r = sc_select_file(p15card_->card, &path, nullptr);
    if (r < 0) return r;
    r = sc_list_files(p15card_->card, state_.listing, sizeof state_.listing);
    if (r > 0) state_.listingLength = r;
    return r;
}

bool CheckFix::startCheck(std::string_view pin) {
    state_ = CheckState{};
    controls_.fixEnabled = controls_.ignoreEnabled = false;
    status_ = "STATUS:\n\n";
    problem_.clear();
    entriesExamined_ = 0;
    pinRefused_ = false;
    startFault_ = StartFault::Card;
    if (!p15card_ || !p15card_->card) {
        showError(kCheckReplace, "locking card\n", SC_ERROR_CARD_REMOVED);
        return false;
    }
    int r = sc_lock(p15card_->card);
    if (r < 0) {
        showError(kCheckReplace, "locking card\n", r);
        return false;
    }
    r = listFiles();
    if (r < 0) {
        // Without the listing stage 1 would find nothing: say so instead of a clean result.
        showError(kCheckReplace, "listing the files of 3F00\\5015", r);
        sc_unlock(p15card_->card);
        return false;
    }
    pin_.assign(pin.data(), pin.size());
    // No PIN is allowed here: the problems are then only counted.
    if (const char* pinFault = pin.empty() ? nullptr : pinFieldError(pin)) {
        showString(kCheckReplace, pinFault);
        pin_.clear();
        sc_unlock(p15card_->card);
        startFault_ = StartFault::PinForm;
        return false;
    }
    startFault_ = StartFault::None;
    controls_.saveEnabled = true;
    continueCheck();
    sc_unlock(p15card_->card);
    return true;
}

void CheckFix::continueCheck() {
    showString(kCheckAppend, "Checking ...\n");
    if (!p15card_ || state_.stage == kStageUnfixable) {
        controls_.focus = CheckControls::Focus::Close;
        return;
    }
    if (sc_lock(p15card_->card) >= 0) {
        bool stopped = false;
        if (state_.stage == kStageDirectories) stopped = checkDirectories();
        if (!stopped && state_.stage == kStageUnusedFiles) stopped = checkUnusedFiles();
        if (!stopped && state_.stage == kStageKeys) stopped = checkKeys();
        if (!stopped) {
            controls_.fixEnabled = controls_.ignoreEnabled = false;
            addSummary();
            showString(kCheckReplace | kCheckAfterStatus, "Finished checking\n");
        }
        sc_unlock(p15card_->card);
    }
    // A problem waiting for an answer keeps the focus on Ignore.
    if (!waiting()) controls_.focus = CheckControls::Focus::Close;
}

void CheckFix::addSummary() {
    const uint32_t total = state_.fixed + state_.remaining;
    if (total == 0) {
        status_ += "No errors founds\n";
    } else if (hasPin()) {
        status_ += "\n" + std::to_string(state_.fixed) + " errors/warnings fixed, " +
                   std::to_string(state_.remaining) + " errors/warnings remaining\n";
    } else {
        status_ += std::to_string(state_.remaining) + " errors/warnings found\n";
    }
}

void CheckFix::stopAtProblem(const std::string& prompt) {
    controls_.fixEnabled = controls_.ignoreEnabled = true;
    controls_.focus = CheckControls::Focus::Ignore;
    showString(kCheckReplace, (problem_ + prompt).c_str());
}

void CheckFix::ignore() {
    if (!waiting()) return;
    if (state_.stage == kStageUnusedFiles) ++state_.filePosition;
    if (state_.stage == kStageKeys) ++state_.position;
    // An ignored problem is still on the card: the summary counts it as remaining.
    ++state_.remaining;
    state_.pendingKind = kPendingNone;
    state_.pendingPrivateKey = state_.pendingPublicKey = nullptr;
    controls_.fixEnabled = controls_.ignoreEnabled = false;
    continueCheck();
}

}  // namespace cardtool
