// The last-error value: one per thread, as on Windows.
#include "platform/win32.h"

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}  // namespace

extern "C" DWORD WINAPI GetLastError(void) {
    return t_last_error;
}

extern "C" void WINAPI SetLastError(DWORD dwErrCode) {
    t_last_error = dwErrCode;
}
