# Writes a C++ header that holds a text file as one string constant.
# cmake -DIN=<file> -DOUT=<header> -DNAME=<constant> -P embed_text.cmake
file(READ ${IN} text)
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT}.tmp "// Generated from ${name} by the build: do not edit.\n#pragma once\n\n"
  "static const char ${NAME}[] = R\"velk_text(${text})velk_text\";\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
