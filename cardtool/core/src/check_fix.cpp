// Check and fix: starting a check, running it to its next stop, Ignore and the output.
#include "cardtool/check_fix.h"

#include <iterator>

#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardtool/error_texts.h"
#include "cardtool/pin_field.h"
#include "check_tables.h"

namespace cardtool {
namespace {

// What a mode of showString does.
struct Placement {
    Show output;       // the output replaced or a paragraph appended
    bool toStatus;     // the text added to the status text first
    bool afterStatus;  // the status text and "\n" shown in front of the text
};

constexpr Placement placementOf(CheckShow mode) {
    switch (mode) {
        case CheckShow::Append:
            return {Show::Append, false, false};
        case CheckShow::Replace:
            return {Show::Replace, false, false};
        case CheckShow::ReplaceWithStatus:
            return {Show::Replace, false, true};
        case CheckShow::Log:
            return {Show::Append, true, false};
        case CheckShow::LogAndReplace:
            return {Show::Replace, true, false};
    }
    return {Show::Append, false, false};
}

}  // namespace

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

void CheckFix::showString(CheckShow mode, const char* text) {
    const Placement place = placementOf(mode);
    const std::string t = text ? text : "";
    if (place.toStatus) status_ += t;
    output_.show(place.output, place.afterStatus ? status_ + "\n" + t : t);
}

void CheckFix::showError(CheckShow mode, const char* what, int code) {
    showString(mode, dialogErrorText(what, code).c_str());
}

// A failed listing leaves it empty: no file is then called unused.
int CheckFix::listFiles() {
    state_.listing.clear();
    sc_path_t path;
    sc_format_path(kApplicationFolder, &path);
    const int r = sc_select_file(p15card_->card, &path, nullptr);
    if (r < 0) return r;
    return state_.listing.read(p15card_->card);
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
        showError(CheckShow::Replace, "locking card\n", SC_ERROR_CARD_REMOVED);
        return false;
    }
    int r = sc_lock(p15card_->card);
    if (r < 0) {
        showError(CheckShow::Replace, "locking card\n", r);
        return false;
    }
    r = listFiles();
    if (r < 0) {
        // Without the listing stage 1 would find nothing: say so instead of a clean result.
        showError(CheckShow::Replace, "listing the files of 3F00\\5015", r);
        sc_unlock(p15card_->card);
        return false;
    }
    pin_.assign(pin.data(), pin.size());
    // No PIN is allowed here: the problems are then only counted.
    if (const char* pinFault = pin.empty() ? nullptr : pinFieldError(pin)) {
        showString(CheckShow::Replace, pinFault);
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
    showString(CheckShow::Append, "Checking ...\n");
    if (!p15card_ || state_.stage == CheckStage::Unfixable) {
        controls_.focus = CheckControls::Focus::Close;
        return;
    }
    if (sc_lock(p15card_->card) >= 0) {
        if (!runStages()) {
            controls_.fixEnabled = controls_.ignoreEnabled = false;
            addSummary();
            showString(CheckShow::ReplaceWithStatus, "Finished checking\n");
        }
        sc_unlock(p15card_->card);
    }
    // A problem waiting for an answer keeps the focus on Ignore.
    if (!waiting()) controls_.focus = CheckControls::Focus::Close;
}

bool CheckFix::runStages() {
    static constexpr struct {
        CheckStage stage;
        bool (CheckFix::*run)();
    } kStageSteps[] = {
        {CheckStage::Directories, &CheckFix::checkDirectories},
        {CheckStage::UnusedFiles, &CheckFix::checkUnusedFiles},
        {CheckStage::Keys, &CheckFix::checkKeys},
    };
    // Each step runs while the stage is its own: a step that ran through has moved it on.
    for (const auto& step : kStageSteps)
        if (state_.stage == step.stage && (this->*step.run)()) return true;
    return false;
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

void CheckFix::noteProblem(const std::string& problem) {
    problem_ = problem;
    status_ += problem_;
}

void CheckFix::countProblem(const std::string& problem) {
    noteProblem(problem);
    ++state_.remaining;
}

void CheckFix::stopAtProblem(const std::string& prompt) {
    controls_.fixEnabled = controls_.ignoreEnabled = true;
    controls_.focus = CheckControls::Focus::Ignore;
    showString(CheckShow::Replace, (problem_ + prompt).c_str());
}

void CheckFix::movePastPending() {
    if (state_.pendingKind == PendingKind::UnusedFile)
        ++state_.filePosition;
    else
        ++state_.position;
}

void CheckFix::clearPending() {
    state_.pendingKind = PendingKind::None;
    state_.pendingPrivateKey = state_.pendingPublicKey = nullptr;
}

bool CheckFix::waitingForKeyRemoval() const {
    if (state_.pendingKind == PendingKind::UnusedFile)
        return state_.position < std::size(kFileKinds) && kFileKinds[state_.position].removalAsked;
    return loneKey(state_.pendingKind) != nullptr;
}

void CheckFix::ignore() {
    if (!waiting()) return;
    movePastPending();
    // An ignored problem is still on the card: the summary counts it as remaining.
    ++state_.remaining;
    clearPending();
    controls_.fixEnabled = controls_.ignoreEnabled = false;
    continueCheck();
}

}  // namespace cardtool
