# The DLLs the Windows card tool needs beside its programs, gathered into one folder
# (windows-runtime/ in the build tree) that the Wine tests and the package take them from: the
# card library with the WinSCard it calls (vaultix_scard.dll, virtual readers in front of the
# system's), libcrypto, Qt with the plugins the tool loads, and the MinGW C++ runtime Qt was
# built against. Qt looks for platforms/ and styles/ beside the program. Qt6Test.dll is for the
# Wine runs of the Qt Test, screenshot and bench programs; the package does not take it.
set(runtime_dir ${CMAKE_BINARY_DIR}/windows-runtime)
set(runtime_files ${VAULTIX_WINDOWS_DEPS}/openssl/bin/libcrypto-3-x64.dll)
set(runtime_commands "")
if(TARGET VaultixTool)
    set(qt ${VAULTIX_WINDOWS_DEPS}/qt)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                    OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND runtime_files ${qt}/bin/Qt6Core.dll ${qt}/bin/Qt6Gui.dll ${qt}/bin/Qt6Widgets.dll
         ${qt}/bin/Qt6Test.dll ${libstdcxx} ${libgcc}
         /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
    list(APPEND runtime_commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime_dir}/platforms ${runtime_dir}/styles
         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt}/plugins/platforms/qwindows.dll
                 ${qt}/plugins/platforms/qoffscreen.dll ${runtime_dir}/platforms
         COMMAND ${CMAKE_COMMAND} -E copy_if_different
                 ${qt}/plugins/styles/qwindowsvistastyle.dll ${runtime_dir}/styles)
endif()
add_custom_target(windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${runtime_files} $<TARGET_FILE:opensc-tv>
            $<TARGET_FILE:pkcs15init-tv> $<TARGET_FILE:vaultix_scard> ${runtime_dir}
    ${runtime_commands}
    VERBATIM)
add_dependencies(windows_runtime opensc-tv pkcs15init-tv vaultix_scard)
