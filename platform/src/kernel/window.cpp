// Window handles: nothing here creates windows, so a handle is a window exactly when the host
// that owns it has registered it.
#include <mutex>
#include <unordered_set>

#include "platform/win32.h"

namespace {

struct WindowSet {
    std::mutex mutex;
    std::unordered_set<HWND> handles;
};

WindowSet& windows() {
    static WindowSet set;
    return set;
}

}  // namespace

extern "C" BOOL WINAPI IsWindow(HWND hWnd) {
    if (hWnd == nullptr) return FALSE;
    WindowSet& set = windows();
    std::lock_guard<std::mutex> lock(set.mutex);
    return set.handles.count(hWnd) != 0 ? TRUE : FALSE;
}

extern "C" void platform_register_window(HWND hWnd) {
    if (hWnd == nullptr) return;
    WindowSet& set = windows();
    std::lock_guard<std::mutex> lock(set.mutex);
    set.handles.insert(hWnd);
}

extern "C" void platform_unregister_window(HWND hWnd) {
    WindowSet& set = windows();
    std::lock_guard<std::mutex> lock(set.mutex);
    set.handles.erase(hWnd);
}
