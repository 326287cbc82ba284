// No exception leaves a WinSCard function: it becomes a status code.
#pragma once

#include <new>

#include "platform/win32.h"

namespace platform::scard {

template <typename Fn>
LONG guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return SCARD_E_NO_MEMORY;
    } catch (...) {
        return SCARD_F_INTERNAL_ERROR;
    }
}

}  // namespace platform::scard
