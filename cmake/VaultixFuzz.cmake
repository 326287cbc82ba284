# vaultix_fuzz(NAME name SOURCES ... LIBS ... [SECONDS n])
# In the fuzz build tree (preset "fuzz", clang) this builds a libFuzzer program. In the test
# build it registers a CTest entry, label "fuzz", that runs that program for a bounded time from
# the corpus kept in fuzz/corpus/<name> beside its source (skipped, exit 77, when the fuzz tree
# has not been built; a failure in CI). The corpus is only read; new inputs and a failing input
# go to fuzz-finds/<name> in the test build tree (scripts/fuzz-merge.sh merges on purpose).
option(VAULTIX_FUZZ "Build libFuzzer targets (clang only)" OFF)
set(VAULTIX_FUZZ_DIR ${CMAKE_SOURCE_DIR}/build/fuzz CACHE PATH "Build tree holding the fuzz programs")
if(VAULTIX_FUZZ)
    # The libraries under test need coverage instrumentation too, or libFuzzer is blind to
    # everything outside the fuzz program's own file.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

function(vaultix_fuzz)
    cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS" ${ARGN})
    if(NOT F_SECONDS)
        set(F_SECONDS 20)
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(VAULTIX_FUZZ)
        add_executable(${F_NAME} ${F_SOURCES})
        vaultix_strict(${F_NAME})
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} vaultix_fuzz_support)
    elseif(VAULTIX_TESTS)
        set(prog ${VAULTIX_FUZZ_DIR}/${rel}/${F_NAME})
        add_test(NAME fuzz.${F_NAME}
                 COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer.sh ${prog} ${F_SECONDS}
                         ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${F_NAME}
                         ${CMAKE_CURRENT_BINARY_DIR}/fuzz-finds/${F_NAME})
        set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz SKIP_RETURN_CODE 77
                             TIMEOUT 300)
    endif()
endfunction()
