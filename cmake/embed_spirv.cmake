# Writes a C++ header that holds a SPIR-V binary as an array of 32-bit words.
# cmake -DIN=<file.spv> -DOUT=<header> -DNAME=<constant> -P embed_spirv.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR rem "${n} % 8")
if(n EQUAL 0 OR NOT rem EQUAL 0)
  message(FATAL_ERROR "${IN} is not whole SPIR-V words")
endif()
# Little-endian bytes to words.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
string(REGEX REPLACE "((0x........u,){8})" "\\1\n    " words "${words}")
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT}.tmp "// Generated from ${name} by the build: do not edit.\n#pragma once\n\n#include <cstdint>\n\n"
  "static const std::uint32_t ${NAME}[] = {\n    ${words}\n};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
