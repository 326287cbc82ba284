// Identifiers, module names, the last error and window handles.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/win32.h"

namespace {

// Compares the Win32 process calls with what Linux itself reports: getpid for the process, the
// /proc/self/exe link for the executable, and an address from dlsym for a library. The last error
// and thread identifiers are checked from a second thread, joined before its results are read.
// Window handles are looked up in a registry that the test fills and empties itself.
std::string real_executable() {
    char buffer[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(KernelProcess, IdentifiersAreThoseOfTheProcessAndThread) {
    EXPECT_EQ(static_cast<DWORD>(getpid()), GetCurrentProcessId());
    const DWORD main_thread = GetCurrentThreadId();
    // Starts equal to main_thread, so the EXPECT_NE below fails unless the new thread really
    // stored a different identifier.
    DWORD other_thread = main_thread;
    std::thread([&] { other_thread = GetCurrentThreadId(); }).join();
    EXPECT_NE(main_thread, other_thread);
    EXPECT_EQ(main_thread, GetCurrentThreadId());
}

TEST(KernelProcess, NullModuleIsTheExecutable) {
    char path[PATH_MAX] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    EXPECT_EQ(real_executable(), std::string(path));
    EXPECT_EQ(strlen(path), n);
}

TEST(KernelProcess, ModuleFileNameTruncatesLikeWindows) {
    const std::string full = real_executable();
    char path[8];
    memset(path, 'x', sizeof(path));
    SetLastError(0);
    // A path that does not fit returns the buffer size, 8, and leaves 7 characters plus a
    // terminator. The "x" fill shows that the terminator was written by the call.
    EXPECT_EQ(8u, GetModuleFileNameA(nullptr, path, sizeof(path)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(full.substr(0, 7), std::string(path));
}

TEST(KernelProcess, ModuleIsAnAddressInsideALibrary) {
    char path[PATH_MAX] = {};
    // RTLD_NOLOAD gives a handle only if the library is already loaded. The dlclose below drops
    // just that extra reference, so libc stays mapped and the address stays usable.
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library);
    HMODULE libc = reinterpret_cast<HMODULE>(dlsym(library, "getpid"));
    dlclose(library);
    ASSERT_NE(0u, GetModuleFileNameA(libc, path, sizeof(path)));
    EXPECT_NE(nullptr, strstr(path, "libc.so.6")) << path;

    int on_the_stack = 0;
    SetLastError(0);
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(&on_the_stack), path, sizeof(path)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_TRUE(DisableThreadLibraryCalls(libc));
}

TEST(KernelProcess, LastErrorBelongsToTheThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Starts at 1 so that the 0 expected below must have been read in the new thread, whose last
    // error starts out clear.
    DWORD seen_there = 1;
    std::thread([&] {
        seen_there = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(0u, seen_there);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(KernelWindow, OnlyRegisteredHandlesAreWindows) {
    // The addresses serve as two distinct handle values; nothing is read through them.
    int a = 0, b = 0;
    HWND first = reinterpret_cast<HWND>(&a);
    HWND second = reinterpret_cast<HWND>(&b);
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(IsWindow(first));
    platform_register_window(first);
    // Registering null must have no effect, as the later IsWindow(nullptr) check confirms.
    platform_register_window(nullptr);
    EXPECT_TRUE(IsWindow(first));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(IsWindow(nullptr));
    platform_unregister_window(first);
    EXPECT_FALSE(IsWindow(first));
}

}  // namespace
