// The module's life: C_Initialize, C_Finalize, the slot table and the process check.
#include "module.h"

#include <mutex>
#include <string>
#include <vector>

#include "cardlib/context.h"
#include "image_reader.h"

namespace vxp11 {
namespace {

std::mutex g_lock;
std::shared_ptr<Module> g_module;

// Slot IDs by reader name, for the life of the process: the list only grows, and a module
// initialised again gives a reader the ID it had.
std::mutex g_namesLock;
std::vector<std::string> g_names;

// fork() while another thread holds these would leave them locked in the child for good.
void lockGlobals() {
    g_lock.lock();
    g_namesLock.lock();
}
void unlockGlobals() {
    g_namesLock.unlock();
    g_lock.unlock();
}

CK_SLOT_ID slotIdFor(const std::string& name) {
    std::lock_guard<std::mutex> hold(g_namesLock);
    for (size_t i = 0; i < g_names.size(); ++i)
        if (g_names[i] == name) return i;
    g_names.push_back(name);
    return g_names.size() - 1;
}

std::vector<std::string> readerNames() {
    std::vector<std::string> names;
    sc_context_t* ctx = nullptr;
    if (sc_establish_context(&ctx, "vaultix-pkcs11") < 0) return names;
    for (int i = 0; i < ctx->reader_count; ++i)
        names.emplace_back(ctx->reader[i]->name);
    sc_release_context(ctx);
    return names;
}

}  // namespace

Module::Module(const MutexCallbacks& cb) : callbacks(cb), process(currentProcessId()), tables(cb) {}

Module::~Module() {
    sessions.clear();
    slots.clear();
}

void Module::refreshSlots() {
    const std::vector<std::string> names = readerNames();
    std::lock_guard<Mutex> hold(tables);
    for (const auto& name : names) {
        const CK_SLOT_ID id = slotIdFor(name);
        if (!slots.count(id)) slots[id] = std::make_shared<Slot>(id, name, callbacks);
    }
}

std::shared_ptr<Slot> Module::slot(CK_SLOT_ID id) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard<Mutex> hold(tables);
            auto it = slots.find(id);
            if (it != slots.end()) return it->second;
        }
        // An ID the process gave out before this module was initialised: its reader may be
        // back in the list.
        {
            std::lock_guard<std::mutex> hold(g_namesLock);
            if (id >= g_names.size()) return nullptr;
        }
        refreshSlots();
    }
    return nullptr;
}

std::shared_ptr<Module> currentModule() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_module || g_module->process != currentProcessId()) return nullptr;
    return g_module;
}

CK_RV initializeModule(const void* args) {
    static std::once_flag forkHandlers;
    std::call_once(forkHandlers, [] { atFork(lockGlobals, unlockGlobals, unlockGlobals); });
    MutexCallbacks callbacks;
    CK_RV rv = lockingFromArgs(args, callbacks);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_module) {
        if (g_module->process == currentProcessId()) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
        // A child after fork(): the parent's module holds the parent's card handles. It is left
        // alone, never released here, so nothing of the parent's card state is touched.
        new std::shared_ptr<Module>(std::move(g_module));
    }
    if (!prepareProcess()) return CKR_GENERAL_ERROR;
    auto m = std::make_shared<Module>(callbacks);
    if (!m->crypto.ready()) return CKR_GENERAL_ERROR;
    attachImageReader();
    g_module = std::move(m);
    return CKR_OK;
}

CK_RV finalizeModule(const void* reserved) {
    if (reserved) return CKR_ARGUMENTS_BAD;
    std::shared_ptr<Module> m;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_module || g_module->process != currentProcessId())
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        m = std::move(g_module);
    }
    m->finalized = true;
    std::map<CK_SLOT_ID, std::shared_ptr<Slot>> slots;
    {
        std::lock_guard<Mutex> hold(m->tables);
        m->sessions.clear();
        slots = m->slots;
    }
    for (auto& [id, s] : slots) {
        std::lock_guard<Mutex> hold(s->lock);
        s->dropToken();
    }
    return CKR_OK;
}

}  // namespace vxp11
