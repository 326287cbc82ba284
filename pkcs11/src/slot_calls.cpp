// C_GetSlotList, C_GetSlotInfo, C_WaitForSlotEvent: readers and the cards in them, no card
// command.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "entry_points.h"
#include "call.h"
#include "module.h"
#include "text_fields.h"

namespace vxp11 {
namespace {

constexpr auto kEventPoll = std::chrono::milliseconds(100);

std::vector<std::shared_ptr<Slot>> allSlots(Module& m) {
    std::vector<std::shared_ptr<Slot>> out;
    std::lock_guard<Mutex> hold(m.tables);
    for (const auto& [id, s] : m.slots)
        out.push_back(s);
    return out;
}

// Readers plugged in are looked for every this many polls (a new PC/SC context each time).
constexpr int kPollsPerReaderLookup = 10;

// A slot whose card came or went since the last report, or null.
std::shared_ptr<Slot> nextEvent(Module& m, bool lookForReaders) {
    if (lookForReaders) m.refreshSlots();
    for (auto& s : allSlots(m)) {
        std::lock_guard<Mutex> hold(s->lock);
        const bool present = s->checkPresence();
        if (present != s->reportedPresent) {
            s->reportedPresent = present;
            return s;
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace vxp11

using namespace vxp11;

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    return guarded([&]() -> CK_RV {
        auto m = currentModule();
        if (!m) return CKR_CRYPTOKI_NOT_INITIALIZED;
        if (!pulCount) return CKR_ARGUMENTS_BAD;
        // The list is taken again when the caller asks for its size (or has none yet); the
        // call that fetches it then gets the same slots.
        if (!pSlotList || allSlots(*m).empty()) m->refreshSlots();
        std::vector<CK_SLOT_ID> ids;
        for (auto& s : allSlots(*m)) {
            if (tokenPresent) {
                std::lock_guard<Mutex> hold(s->lock);
                if (!s->checkPresence()) continue;
            }
            ids.push_back(s->id);
        }
        if (!pSlotList) {
            *pulCount = ids.size();
            return CKR_OK;
        }
        if (*pulCount < ids.size()) {
            *pulCount = ids.size();
            return CKR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < ids.size(); ++i)
            pSlotList[i] = ids[i];
        *pulCount = ids.size();
        return CKR_OK;
    });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    return guarded([&]() -> CK_RV {
        SlotCall call;
        const CK_RV rv = beginSlotCall(slotID, call, pInfo ? CKR_OK : CKR_ARGUMENTS_BAD);
        if (rv != CKR_OK) return rv;
        Slot* s = call.slot.get();
        std::lock_guard<Mutex> hold(s->lock);
        std::memset(pInfo, 0, sizeof *pInfo);
        fillText(pInfo->slotDescription, sizeof pInfo->slotDescription, s->reader);
        fillText(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Vaultix");
        pInfo->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
        if (s->checkPresence()) pInfo->flags |= CKF_TOKEN_PRESENT;
        return CKR_OK;
    });
}

CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
    return guarded([&]() -> CK_RV {
        auto m = currentModule();
        if (!m) return CKR_CRYPTOKI_NOT_INITIALIZED;
        if (!pSlot || pReserved) return CKR_ARGUMENTS_BAD;
        for (int poll = 0;; ++poll) {
            if (auto s = nextEvent(*m, poll % kPollsPerReaderLookup == 0)) {
                *pSlot = s->id;
                return CKR_OK;
            }
            if (flags & CKF_DONT_BLOCK) return CKR_NO_EVENT;
            std::this_thread::sleep_for(kEventPoll);
            // C_Finalize in another thread ends the wait.
            if (m->finalized) return CKR_CRYPTOKI_NOT_INITIALIZED;
        }
    });
}
