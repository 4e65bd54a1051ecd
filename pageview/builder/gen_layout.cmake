# gen_layout.cmake -- turns the assembler's map and flat output of the viewer
# into C++: a header of the image offsets the builder patches, and a source
# file holding the viewer code itself.  Run as
#   cmake -DMAP=pageview.bin.map -DCODE=pageview.bin -DHEADER=viewer_layout.h
#         -DSOURCE=viewer_code.cpp -P gen_layout.cmake

foreach(var MAP CODE HEADER SOURCE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "gen_layout: ${var} not given")
    endif()
endforeach()

file(STRINGS "${MAP}" lines)
set(section "")
foreach(line IN LISTS lines)
    if(line MATCHES "^---- Section")
        set(section label)
    elseif(line MATCHES "^---- No Section")
        set(section constant)
    elseif(section STREQUAL "label" AND line MATCHES "^ *([0-9A-Fa-f]+) +([0-9A-Fa-f]+) +([A-Za-z_][A-Za-z0-9_]*)$")
        set(sym_${CMAKE_MATCH_3} ${CMAKE_MATCH_2})
    elseif(section STREQUAL "constant" AND line MATCHES "^([0-9A-Fa-f]+) +([A-Za-z_][A-Za-z0-9_]*)$")
        set(const_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    endif()
endforeach()

set(fields keyState runState fadeCounter cellHeight palette pageSegment pageWidth maxRow
    charStreamLength attrStreamLength firstColumn firstRow musicSegment fontSegment
    options speeds maxSpeed speedShift panX panY)
set(labels msgNoVga msgNeed286 msgSignOff settingsBlock ${fields} settingsBlockEnd pageData)

set(body "")
foreach(name IN LISTS labels)
    if(NOT DEFINED sym_${name})
        message(FATAL_ERROR "gen_layout: label ${name} missing from ${MAP}")
    endif()
    string(APPEND body "constexpr uint16_t ${name} = 0x${sym_${name}};\n")
endforeach()
if(DEFINED sym_codeEnd)
    string(APPEND body "// The code's own length, before the padding that puts the messages in place.\n")
    string(APPEND body "constexpr uint16_t codeEnd = 0x${sym_codeEnd};\n")
    string(APPEND body "constexpr bool hasCodeEnd = true;\n")
else()
    string(APPEND body "constexpr uint16_t codeEnd = 0;\nconstexpr bool hasCodeEnd = false;\n")
endif()

set(calls "")
set(found 0)
foreach(i 1 2 3 4)
    if(DEFINED sym_musicCallSegment${i})
        list(APPEND calls "0x${sym_musicCallSegment${i}}")
        math(EXPR found "${found} + 1")
    endif()
endforeach()
if(NOT found EQUAL 4)
    message(FATAL_ERROR "gen_layout: ${found} of the 4 labels musicCallSegment1..4 in ${MAP}")
endif()
list(JOIN calls ", " call_list)
string(APPEND body "// Segment words of the far calls to the music module, relocated by the loader.\n")
string(APPEND body "constexpr std::array<uint16_t, ${found}> musicCallSegments = {${call_list}};\n")

file(WRITE "${HEADER}.tmp"
"// viewer_layout.h -- generated from the viewer's assembler map; do not edit.
// Image offsets of the messages, the SettingsBlock and its fields.
#pragma once
#include <array>
#include <cstdint>

namespace pv::layout {
${body}}  // namespace pv::layout
")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")

file(READ "${CODE}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${SOURCE}.tmp"
"// viewer_code.cpp -- generated from the assembled viewer; do not edit.
#include \"viewer_code.h\"

namespace pv {
const uint8_t kViewerCode[] = {
${bytes}
};
const size_t kViewerCodeSize = ${size};
}  // namespace pv
")
file(COPY_FILE "${SOURCE}.tmp" "${SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${SOURCE}.tmp")
