# GoogleTest through CTest. Labels: unit, pcsc, wine, gui, fuzz.
find_package(GTest REQUIRED)
include(GoogleTest)

# vaultix_gtest(NAME name LABEL label SOURCES ... LIBS ...)
# Builds one test program and registers each of its tests with CTest under the label.
function(vaultix_gtest)
    cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    vaultix_strict(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${T_NAME} PRIVATE VAULTIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                 VAULTIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Tests on the real PC/SC stack share one pcscd and its single vpcd slot: run them one
    # at a time.
    set(lock "")
    if(T_LABEL STREQUAL "pcsc")
        set(lock RESOURCE_LOCK pcscd)
    endif()
    # Parameterised cases are listed by the names their generators give (testing/case_names.h),
    # not by their printed values: a struct prints as raw bytes, pointers included.
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${lock}
                         DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# vaultix_wine_test(NAME name SOURCES ...)
# A GoogleTest program run as a single CTest entry (label wine), so that its tests share one
# Wine prefix; reported as skipped when the Windows build it needs is missing.
function(vaultix_wine_test)
    cmake_parse_arguments(W "" "NAME" "SOURCES" ${ARGN})
    add_executable(${W_NAME} ${W_SOURCES})
    vaultix_strict(${W_NAME})
    target_link_libraries(${W_NAME} PRIVATE vaultix_testing GTest::gtest GTest::gtest_main)
    target_compile_definitions(${W_NAME} PRIVATE VAULTIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                 VAULTIX_MINGW_X64_DIR="${VAULTIX_MINGW_X64_DIR}")
    add_test(NAME wine.${W_NAME} COMMAND ${W_NAME})
    set_tests_properties(wine.${W_NAME} PROPERTIES LABELS wine TIMEOUT 600
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# Fuzz targets need clang's libFuzzer; they are built in their own build tree
# (preset "fuzz") and run for a bounded time under the label fuzz.

# Windows build trees, for the tests (label "wine" and the static PE checks) that use their
# binaries. scripts/test.sh builds them before the tests run.
set(VAULTIX_MINGW_X64_DIR ${CMAKE_SOURCE_DIR}/build/mingw-x64 CACHE PATH "x64 Windows build tree")
set(VAULTIX_MINGW_X86_DIR ${CMAKE_SOURCE_DIR}/build/mingw-x86 CACHE PATH "x86 Windows build tree")
