# Warnings and sanitizers for every target of the project.

add_compile_options(-Wall -Wextra -Wformat=2 -Wvla -Wno-missing-field-initializers)
if(VELK_WERROR)
  add_compile_options(-Werror)
endif()

if(VELK_SANITIZE STREQUAL "address,undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VELK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VELK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELK_SANITIZE must be empty, 'address,undefined' or 'thread'")
endif()

# libFuzzer builds instrument every library, so the fuzzers see the code they
# test; every other program of the build (the generators among them) then
# needs the instrumentation's runtime too.
if(VELK_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
