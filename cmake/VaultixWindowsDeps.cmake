# Finds Qt 6 and OpenSSL 3 for Windows x64, cross-built once per machine by
# scripts/windows-deps.sh into a cache outside the tree. Sets VAULTIX_WINDOWS_DEPS to the cache
# folder (empty when there is none, or for x86, which has no card tool).
set(VAULTIX_WINDOWS_DEPS "" CACHE PATH "Qt 6 and OpenSSL 3 for Windows (default: scripts/windows-deps.sh --where)")
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VAULTIX_WINDOWS_DEPS "")
    return()
endif()
if(NOT VAULTIX_WINDOWS_DEPS)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps.sh --where
                    OUTPUT_VARIABLE found RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(NOT rc EQUAL 0)
        message(STATUS "No Qt and OpenSSL for Windows (run scripts/windows-deps.sh): "
                       "the card tool is not built")
        return()
    endif()
    set(VAULTIX_WINDOWS_DEPS ${found} CACHE PATH "" FORCE)
endif()

# The toolchain searches only below its find roots: the cache joins them.
list(APPEND CMAKE_FIND_ROOT_PATH ${VAULTIX_WINDOWS_DEPS}/openssl ${VAULTIX_WINDOWS_DEPS}/qt)
set(OPENSSL_ROOT_DIR ${VAULTIX_WINDOWS_DEPS}/openssl)
set(OPENSSL_USE_STATIC_LIBS OFF)
find_package(OpenSSL 3 REQUIRED)
# Qt's cross build runs the host's moc, rcc and uic.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
list(APPEND CMAKE_PREFIX_PATH ${VAULTIX_WINDOWS_DEPS}/qt)
message(STATUS "Qt and OpenSSL for Windows: ${VAULTIX_WINDOWS_DEPS}")
