# SPDX-License-Identifier: GPL-2.0-or-later
# Writes a C++ source that holds a binary file as an array, so a program
# carries it without a file beside it.
#   cmake -DINPUT=music.bin -DSOURCE=music_module.cpp -DHEADER=music_module.h
#         -DARRAY=kMusicModule -P embed_binary.cmake
# defines pv::ARRAY[] and pv::ARRAYSize, as HEADER declares them.
foreach(var INPUT SOURCE HEADER ARRAY)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_binary: -D${var}=... missing")
    endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
get_filename_component(source_name "${SOURCE}" NAME)
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${SOURCE}.tmp"
"// ${source_name} -- generated from ${input_name}; do not edit.
#include \"${HEADER}\"

namespace pv {
const uint8_t ${ARRAY}[] = {
${bytes}
};
const size_t ${ARRAY}Size = ${size};
}  // namespace pv
")
file(COPY_FILE "${SOURCE}.tmp" "${SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${SOURCE}.tmp")
