# opensc-pkcs11-tv.dll: a client that lives in its own folder (Firefox, an ssh client) loads it
# from the system folder, where installfinish moves it, so it must find everything from there.
# The card library, the WinSCard layer with its virtual readers and the card-image reader are
# compiled into it (their DLLs stay in the installation folder), the C++ runtime is linked
# statically, and OpenSSL's DLL is delay-loaded: C_Initialize loads it by full path from the
# installation folder the registry names (process_win32.cpp).
function(vaultix_pkcs11_parts out)
    set(all "")
    foreach(part ${ARGN})
        get_target_property(sources ${part} SOURCES)
        get_target_property(dir ${part} SOURCE_DIR)
        list(TRANSFORM sources PREPEND ${dir}/)
        list(APPEND all ${sources})
    endforeach()
    set(${out} ${all} PARENT_SCOPE)
endfunction()
set(inside_parts opensc-tv vaultix_scard vaultix_simcard vaultix_image_reader)
vaultix_pkcs11_parts(inside_sources ${inside_parts})

# The delay-load import library of OpenSSL's libcrypto, made from the DLL's export table.
get_filename_component(openssl_root ${OPENSSL_INCLUDE_DIR} DIRECTORY)
set(crypto_dll ${openssl_root}/bin/libcrypto-3-x64.dll)
set(crypto_def ${CMAKE_CURRENT_BINARY_DIR}/libcrypto-3-x64.def)
set(crypto_delay ${CMAKE_CURRENT_BINARY_DIR}/libcrypto-3-x64.delay.a)
add_custom_command(OUTPUT ${crypto_delay}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/exports_def.sh ${CMAKE_OBJDUMP} ${crypto_dll}
            libcrypto-3-x64.dll ${crypto_def}
    COMMAND ${CMAKE_DLLTOOL} -d ${crypto_def} -y ${crypto_delay} -D libcrypto-3-x64.dll
    DEPENDS ${crypto_dll} ${CMAKE_CURRENT_SOURCE_DIR}/exports_def.sh VERBATIM)
add_custom_target(vaultix_pkcs11_crypto_delay DEPENDS ${crypto_delay})

add_library(vaultix_pkcs11 MODULE ${module_sources} ${inside_sources})
vaultix_strict(vaultix_pkcs11)
add_dependencies(vaultix_pkcs11 vaultix_pkcs11_crypto_delay)
set_target_properties(vaultix_pkcs11 PROPERTIES OUTPUT_NAME opensc-pkcs11-tv PREFIX "")
# The SDK's data (the PCIs) is defined by the WinSCard layer inside, not imported.
target_compile_definitions(vaultix_pkcs11 PRIVATE WINSCARDDATA=)
target_include_directories(vaultix_pkcs11 PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/include
                           ${OPENSSL_INCLUDE_DIR})
# The card image's JSON headers, as simcard/ links them into its build folder for Windows.
target_include_directories(vaultix_pkcs11 SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/simcard/json-include)
foreach(part ${inside_parts})
    target_include_directories(vaultix_pkcs11 PRIVATE
                               $<TARGET_PROPERTY:${part},INCLUDE_DIRECTORIES>)
endforeach()
target_link_libraries(vaultix_pkcs11 PRIVATE vaultix_pkcs15codec scconf scconf_platform
                      vaultix_file_replace vaultix_platform vaultix_secret
                      ${crypto_delay} delayimp)
target_link_options(vaultix_pkcs11 PRIVATE -Wl,--exclude-libs,ALL)

# The Windows client the Wine test runs against the module.
add_executable(pkcs11_sign_client ${CMAKE_CURRENT_SOURCE_DIR}/windows/sign_client.cpp)
vaultix_strict(pkcs11_sign_client)
target_include_directories(pkcs11_sign_client PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                           ${CMAKE_CURRENT_BINARY_DIR}/include)
# OpenSSL's DLL where the Wine test plays the installation folder from (not beside the module:
# the test shows the module finds it through the registry).
add_custom_command(TARGET vaultix_pkcs11 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${crypto_dll}
            ${CMAKE_CURRENT_BINARY_DIR}/install-folder/libcrypto-3-x64.dll)
