# SPDX-License-Identifier: GPL-2.0-or-later
# Writes a C++ source that holds binary files as arrays, so that a program
# carries them without files beside it.  One file:
#   cmake -DINPUT=music.bin -DSOURCE=music_module.cpp
#         -DHEADER=pageview/builder/music/music_module.h -DARRAY=kMusicModule
#         -P embed_binary.cmake
# defines ARRAY[] and ARRAYSize.  Several, each by its name:
#   cmake "-DINPUT=a.psf.gz;b.psf.gz" -DSOURCE=fonts.cpp -DHEADER=fonts.h
#         -DTABLE=kFonts -P embed_binary.cmake
# defines TABLE[], one {name, bytes, size} for each file in the order given
# (its name without the folder), and TABLECount.  Either in namespace pv, or
# in -DNAMESPACE=...; HEADER declares them.  -DGUNZIP=path/of/gzip holds
# gzip files unpacked (each keeps its own name), so that a program that has
# no gzip of its own can read them.
foreach(var INPUT SOURCE HEADER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_binary: -D${var}=... missing")
    endif()
endforeach()
if((DEFINED ARRAY AND DEFINED TABLE) OR NOT (DEFINED ARRAY OR DEFINED TABLE))
    message(FATAL_ERROR "embed_binary: one of -DARRAY=... and -DTABLE=...")
endif()
if(NOT DEFINED NAMESPACE)
    set(NAMESPACE pv)
endif()

# The bytes of `file` (unpacked with GUNZIP, when given) as the body of an
# array, 16 a line; its length in `size`.
function(array_body file body size)
    if(DEFINED GUNZIP)
        get_filename_component(name "${file}" NAME)
        set(unpacked "${SOURCE}.${name}.unpacked")
        execute_process(COMMAND "${GUNZIP}" -dc "${file}" OUTPUT_FILE "${unpacked}"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "embed_binary: ${file}: gzip -dc failed (${status})")
        endif()
        file(READ "${unpacked}" hex HEX)
        file(REMOVE "${unpacked}")
    else()
        file(READ "${file}" hex HEX)
    endif()
    string(LENGTH "${hex}" hexlen)
    math(EXPR bytes "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," text "${hex}")
    # CMake's expressions know no {16}: the line's 16 bytes spelt out.
    string(REPEAT "0x..," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n" text "${text}")
    set(${body} "${text}" PARENT_SCOPE)
    set(${size} ${bytes} PARENT_SCOPE)
endfunction()

get_filename_component(source_name "${SOURCE}" NAME)
# Appended to as one string, never as a list: the code holds semicolons.
set(code "")
if(DEFINED ARRAY)
    array_body("${INPUT}" body size)
    get_filename_component(from "${INPUT}" NAME)
    string(APPEND code "const uint8_t ${ARRAY}[] = {\n${body}\n};\n")
    string(APPEND code "const size_t ${ARRAY}Size = ${size};\n")
else()
    set(entries "")
    set(index 0)
    set(from "")
    foreach(file IN LISTS INPUT)
        array_body("${file}" body size)
        get_filename_component(name "${file}" NAME)
        if(index LESS 3)
            string(APPEND from "${name}, ")
        elseif(index EQUAL 3)
            string(APPEND from "..., ")
        endif()
        string(APPEND code "const uint8_t file${index}[] = {\n${body}\n};\n")
        string(APPEND entries "    {\"${name}\", file${index}, ${size}},\n")
        math(EXPR index "${index} + 1")
    endforeach()
    string(REGEX REPLACE ", $" "" from "${from}")
    set(code "namespace {\n${code}}  // namespace\n\n")
    string(APPEND code "const EmbeddedFile ${TABLE}[] = {\n${entries}};\n")
    string(APPEND code "const size_t ${TABLE}Count = ${index};\n")
endif()
file(WRITE "${SOURCE}.tmp"
"// ${source_name} -- generated from ${from}; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
${code}}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${SOURCE}.tmp" "${SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${SOURCE}.tmp")
