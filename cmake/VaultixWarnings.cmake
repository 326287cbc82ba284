# Warnings are errors in our own code: call vaultix_strict(target) on every target we write.
function(vaultix_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
