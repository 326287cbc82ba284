// The minidriver library opened as Windows opens a DLL.
#include <stdexcept>

#include "mdhost/card_session.h"

namespace mdhost {

MinidriverLibrary::MinidriverLibrary(const std::string& path) {
    m_handle = (void*)LoadLibraryA(path.c_str());
    // The path alone goes into the message; unlike dlopen, LoadLibraryA leaves a numeric code in
    // GetLastError, not a text.
    if (m_handle == nullptr) throw std::runtime_error("cannot load " + path);
    m_acquire =
        (PFN_CARD_ACQUIRE_CONTEXT)(void*)GetProcAddress((HMODULE)m_handle, "CardAcquireContext");
    if (m_acquire == nullptr) {
        // A throwing constructor gets no destructor call, so the module is released here.
        FreeLibrary((HMODULE)m_handle);
        throw std::runtime_error(path + " has no CardAcquireContext");
    }
}

MinidriverLibrary::~MinidriverLibrary() {
    FreeLibrary((HMODULE)m_handle);
}

}  // namespace mdhost
