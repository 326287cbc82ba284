// The minidriver library opened with the dynamic loader.
#include <dlfcn.h>

#include <stdexcept>

#include "mdhost/card_session.h"

namespace mdhost {

MinidriverLibrary::MinidriverLibrary(const std::string& path) {
    // RTLD_NOW resolves undefined functions here, so a library with a missing dependency fails at
    // load instead of in a later call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    m_acquire = (PFN_CARD_ACQUIRE_CONTEXT)dlsym(m_handle, "CardAcquireContext");
    if (m_acquire == nullptr) {
        // No destructor runs for an object whose constructor throws, so the handle is released
        // here.
        dlclose(m_handle);
        throw std::runtime_error(path + " has no CardAcquireContext");
    }
}

MinidriverLibrary::~MinidriverLibrary() {
    dlclose(m_handle);
}

}  // namespace mdhost
