# Warnings and sanitizers for every target of the project.

add_compile_options(-Wall -Wextra -Wformat=2 -Wvla -Wno-missing-field-initializers)
if(VELK_WERROR)
  add_compile_options(-Werror)
endif()

if(VELK_SANITIZE STREQUAL "address,undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every test runs in a process of its own. Position-independent, a test
  # program of this build starts by applying about two million relocations
  # (each sanitizer check holds pointers to its source location), a third of
  # a second a test: this build's programs are linked at a fixed address.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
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

# The checked build (sanitizers, Debug) runs the engine in every end-to-end
# test, in the test programs and in the game processes they start: the
# engine's libraries are compiled there at -O1, still instrumented and with
# their asserts (the suite takes about a tenth less time), while the test
# programs keep -O0 (at -O1 their batches take half as long again to compile,
# and each case runs once). A few files are hotter still and get -O2: the
# software rasteriser's span loops, whose vector intrinsics are each a call
# without inlining, the sound coders, deflate, inflate, the checksums, the
# sector codes and the mixer.
#
# Under the sanitizers the optimiser's flow warnings see the instrumentation's
# own branches and report value ranges and uninitialised paths that cannot
# happen; the optimised build without sanitizers (the run command's, which
# the test command compiles too) gives those warnings for real.
set(VELK_CHECKED_HOT_SOURCES src/gfx/gfx_soft.cpp src/gfx/gfx_soft_x86.cpp src/codec/xa.cpp src/codec/xac.cpp
    src/codec/deflate.cpp src/codec/inflate.cpp src/codec/crc.cpp src/codec/sector_ecc.cpp src/audio/mixer.cpp)
if(VELK_SANITIZE STREQUAL "address,undefined" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(VELK_CHECKED_OPTIMISED ON)
  add_compile_options(-Wno-maybe-uninitialized -Wno-format-truncation -Wno-restrict)
endif()
#
# In the optimised builds the JPEG decoder's scan and reconstruction are
# compiled at -O3: the unrolled code decodes a picture about a fifteenth
# faster, and a texture load waits on it.
set(VELK_RELEASE_HOT_SOURCES src/codec/jpeg.cpp src/codec/jpeg_pixels.cpp)
function(velk_optimise_hot_sources)
  if(VELK_CHECKED_OPTIMISED)
    foreach(lib ${VELK_FOLDER_LIBS})
      target_compile_options(${lib} PRIVATE -O1)
    endforeach()
    set_source_files_properties(${VELK_CHECKED_HOT_SOURCES} DIRECTORY ${CMAKE_SOURCE_DIR}
                                PROPERTIES COMPILE_OPTIONS "-O2")
  elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set_source_files_properties(${VELK_RELEASE_HOT_SOURCES} DIRECTORY ${CMAKE_SOURCE_DIR}
                                PROPERTIES COMPILE_OPTIONS "-O3")
  endif()
endfunction()
