# SPDX-License-Identifier: GPL-2.0-or-later
# gen_layout.cmake -- turns the assembler's map and flat output of the viewer
# into C++: a header with the image offsets the builder patches and the table
# of SettingsBlock fields, bits and named entries declared in settings.inc,
# and a source file holding the viewer code itself.  Run as
#   cmake -DMAP=pageview.bin.map -DCODE=pageview.bin -DHEADER=viewer_layout.h
#         -DSOURCE=viewer_code.cpp -P gen_layout.cmake

foreach(var MAP CODE HEADER SOURCE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "gen_layout: ${var} not given")
    endif()
endforeach()

# Labels (sym_NAME) and equates (const_NAME), as hex digits; the equates in
# the order the assembly defines them.
file(STRINGS "${MAP}" lines)
set(section "")
set(constants "")
foreach(line IN LISTS lines)
    if(line MATCHES "^---- Section")
        set(section label)
    elseif(line MATCHES "^---- No Section")
        set(section constant)
    elseif(section STREQUAL "label" AND line MATCHES "^ *([0-9A-Fa-f]+) +([0-9A-Fa-f]+) +([A-Za-z_][A-Za-z0-9_.]*)$")
        set(sym_${CMAKE_MATCH_3} ${CMAKE_MATCH_2})
    elseif(section STREQUAL "constant" AND line MATCHES "^([0-9A-Fa-f]+) +([A-Za-z_][A-Za-z0-9_]*)$")
        set(const_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
        list(APPEND constants ${CMAKE_MATCH_2})
    endif()
endforeach()

function(require_label name)
    if(NOT DEFINED sym_${name})
        message(FATAL_ERROR "gen_layout: label ${name} missing from ${MAP}")
    endif()
endfunction()

# hex_value(<out> <hex digits>) -- the number, in decimal.
function(hex_value out hex)
    math(EXPR value "0x${hex}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

# The fields: every FIELD_<name>_WIDTH, in the order of their offsets.
set(keyed "")
foreach(name IN LISTS constants)
    if(name MATCHES "^FIELD_([A-Za-z0-9]+)_WIDTH$")
        set(field ${CMAKE_MATCH_1})
        require_label(${field})
        if(NOT DEFINED const_FIELD_${field}_COUNT)
            message(FATAL_ERROR "gen_layout: FIELD_${field}_COUNT missing from ${MAP}")
        endif()
        hex_value(offset ${sym_${field}})
        math(EXPR key "100000 + ${offset}")  # same digit count, so text order = number order
        list(APPEND keyed "${key}:${field}")
    endif()
endforeach()
list(SORT keyed)
set(fields "")
foreach(entry IN LISTS keyed)
    string(REGEX REPLACE "^[0-9]+:" "" field "${entry}")
    list(APPEND fields ${field})
endforeach()
if(NOT fields)
    message(FATAL_ERROR "gen_layout: no FIELD_<name>_WIDTH in ${MAP}")
endif()

# Each field begins where the one before ends, from settingsBlock to settingsBlockEnd.
require_label(settingsBlock)
require_label(settingsBlockEnd)
hex_value(next ${sym_settingsBlock})
set(enum_body "")
set(field_rows "")
foreach(field IN LISTS fields)
    hex_value(offset ${sym_${field}})
    hex_value(width ${const_FIELD_${field}_WIDTH})
    hex_value(count ${const_FIELD_${field}_COUNT})
    if(NOT offset EQUAL next)
        message(FATAL_ERROR "gen_layout: field ${field} at ${offset}, the field before ends at ${next}")
    endif()
    if(NOT (width EQUAL 8 OR width EQUAL 16) OR count LESS 1)
        message(FATAL_ERROR "gen_layout: field ${field}: ${count} values of ${width} bits")
    endif()
    math(EXPR next "${offset} + ${width} / 8 * ${count}")
    set(relocated false)
    if(DEFINED const_FIELD_${field}_RELOCATED)
        if(NOT width EQUAL 16 OR NOT count EQUAL 1)
            message(FATAL_ERROR "gen_layout: relocated field ${field} is not one word")
        endif()
        set(relocated true)
    endif()
    set(laid_out false)
    if(DEFINED const_FIELD_${field}_LAID_OUT)
        set(laid_out true)
    elseif(relocated)
        message(FATAL_ERROR "gen_layout: relocated field ${field} is no layout field")
    endif()
    set(width_${field} ${width})
    set(count_${field} ${count})
    string(APPEND enum_body "    ${field},\n")
    string(APPEND field_rows
        "    {\"${field}\", 0x${sym_${field}}, ${width}, ${count}, ${relocated}, ${laid_out}},\n")
endforeach()
hex_value(block_end ${sym_settingsBlockEnd})
if(NOT next EQUAL block_end)
    message(FATAL_ERROR "gen_layout: the fields end at ${next}, settingsBlockEnd is ${block_end}")
endif()
list(LENGTH fields field_count)

# Bit constants, FIELDBIT_<field>_<NAME>: one bit of a byte field each.
set(bit_constants "")
set(bit_rows "")
set(bit_count 0)
foreach(name IN LISTS constants)
    if(name MATCHES "^FIELDBIT_([A-Za-z0-9]+)_([A-Z][A-Z0-9_]*)$")
        set(field ${CMAKE_MATCH_1})
        set(bit ${CMAKE_MATCH_2})
        if(NOT DEFINED width_${field} OR NOT width_${field} EQUAL 8 OR NOT count_${field} EQUAL 1)
            message(FATAL_ERROR "gen_layout: bit ${bit} of ${field}, which is no one-byte field")
        endif()
        hex_value(mask ${const_${name}})
        math(EXPR single "${mask} & (${mask} - 1)")
        if(mask LESS 1 OR mask GREATER 128 OR NOT single EQUAL 0)
            message(FATAL_ERROR "gen_layout: bit ${bit} of ${field} has mask ${mask}, not one bit")
        endif()
        math(EXPR mask_hex "${mask}" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND bit_constants "inline constexpr uint8_t ${bit} = ${mask_hex};\n")
        string(APPEND bit_rows "    {Field::${field}, \"${bit}\", ${mask_hex}},\n")
        math(EXPR bit_count "${bit_count} + 1")
    endif()
endforeach()

# Named entries of array fields, FIELDENTRY_<field>_<PREFIX>_<NAME>: messages
# call entry SPEED_RIGHT of speeds "right".
set(entry_rows "")
set(entry_count 0)
foreach(name IN LISTS constants)
    if(name MATCHES "^FIELDENTRY_([A-Za-z0-9]+)_[A-Z0-9]+_([A-Z0-9_]+)$")
        set(field ${CMAKE_MATCH_1})
        string(TOLOWER "${CMAKE_MATCH_2}" label)
        hex_value(index ${const_${name}})
        if(NOT DEFINED count_${field} OR NOT index LESS count_${field})
            message(FATAL_ERROR "gen_layout: ${name}: no entry ${index} in field ${field}")
        endif()
        string(APPEND entry_rows "    {Field::${field}, ${index}, \"${label}\"},\n")
        math(EXPR entry_count "${entry_count} + 1")
    endif()
endforeach()

set(offsets "")
foreach(name msgNoVga msgNeed286 msgSignOff settingsBlock ${fields} settingsBlockEnd pageData)
    require_label(${name})
    string(APPEND offsets "constexpr uint16_t ${name} = 0x${sym_${name}};\n")
endforeach()
if(DEFINED sym_codeEnd)
    string(APPEND offsets "// The code's own length, before the padding that puts the messages in place.\n")
    string(APPEND offsets "constexpr uint16_t codeEnd = 0x${sym_codeEnd};\n")
    string(APPEND offsets "constexpr bool hasCodeEnd = true;\n")
else()
    string(APPEND offsets "constexpr uint16_t codeEnd = 0;\nconstexpr bool hasCodeEnd = false;\n")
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

file(WRITE "${HEADER}.tmp"
"// viewer_layout.h -- generated from the viewer's assembler map; do not edit.
// Image offsets of the messages, the SettingsBlock and its fields; the table
// of the fields, their bit constants and named entries as settings.inc
// declares them.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace pv {

${bit_constants}
namespace layout {

${offsets}
// Segment words of the far calls to the music module, relocated by the loader.
constexpr std::array<uint16_t, ${found}> musicCallSegments = {${call_list}};

// The fields in block order; Field::x indexes kFields.
enum class Field : uint8_t {
${enum_body}};

struct FieldInfo {
    std::string_view name;
    uint16_t offset;  // image offset of its first value
    uint8_t width;    // bits of each value: 8 or 16
    uint8_t count;    // values: 1, or the entries of an array
    bool relocated;   // holds a paragraph of the image, which the loader relocates
    bool laidOut;     // filled by the builder from the page and the layout
};
inline constexpr std::array<FieldInfo, ${field_count}> kFields = {{
${field_rows}}};

// Each bit constant with the byte that holds it.
struct BitInfo {
    Field field;
    std::string_view name;
    uint8_t mask;
};
inline constexpr std::array<BitInfo, ${bit_count}> kBits = {{
${bit_rows}}};

// Entries of array fields that have a name of their own.
struct EntryInfo {
    Field field;
    uint8_t index;
    std::string_view name;
};
inline constexpr std::array<EntryInfo, ${entry_count}> kEntries = {{
${entry_rows}}};

}  // namespace layout
}  // namespace pv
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
#include \"pageview/builder/settings/viewer_code.h\"

namespace pv {
const uint8_t kViewerCode[] = {
${bytes}
};
const size_t kViewerCodeSize = ${size};
}  // namespace pv
")
file(COPY_FILE "${SOURCE}.tmp" "${SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${SOURCE}.tmp")
