# Warnings for every target of the project; errors behind KV5_WERROR (CI turns it on).
function(kv5_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(KV5_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
