# Warnings and sanitizers for every target of the project.

add_compile_options(-Wall -Wextra -Wformat=2 -Wvla -Wno-missing-field-initializers)
if(VELK_WERROR)
  add_compile_options(-Werror)
endif()

if(VELK_SANITIZE STREQUAL "address,undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The checked build at -O1, as AddressSanitizer's own guide advises: the
  # engine's software rasteriser runs several times faster than at -O0 (the
  # end-to-end tests spend most of their time there), while asserts, debug
  # information and whole stack traces stay. The instrumentation hides value
  # ranges and object lifetimes from the optimiser, so the warnings that rest
  # on its guesses turn false there (a loop counter taken as any int; members
  # of std::regex's states "maybe uninitialised"); the optimised build (-O2,
  # no instrumentation) keeps judging those three as errors.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-O1 -fno-optimize-sibling-calls -Wno-format-truncation -Wno-restrict
                        -Wno-maybe-uninitialized)
  endif()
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
