# SPDX-License-Identifier: GPL-2.0-or-later
# embed_files(SOURCE file.cpp HEADER include/path.h {ARRAY name | TABLE name}
#             [NAMESPACE ns] [UNPACKED] INPUTS file... [DEPENDS target...]
#             COMMENT text)
# A build step that writes SOURCE, the arrays of INPUTS as HEADER declares
# them (embed_binary.cmake says what it defines; UNPACKED: gzip files held
# unpacked), again whenever an input, a target it depends on or the script
# changes.
set(EMBED_BINARY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_binary.cmake)

function(embed_files)
    cmake_parse_arguments(arg "UNPACKED" "SOURCE;HEADER;ARRAY;TABLE;NAMESPACE;COMMENT"
                          "INPUTS;DEPENDS" ${ARGN})
    set(defines -DSOURCE=${arg_SOURCE} -DHEADER=${arg_HEADER})
    if(arg_UNPACKED)
        find_program(GZIP_EXECUTABLE gzip REQUIRED)
        list(APPEND defines -DGUNZIP=${GZIP_EXECUTABLE})
    endif()
    foreach(name ARRAY TABLE NAMESPACE)
        if(DEFINED arg_${name})
            list(APPEND defines -D${name}=${arg_${name}})
        endif()
    endforeach()
    # One argument for the whole list.
    string(REPLACE ";" "$<SEMICOLON>" inputs "${arg_INPUTS}")
    add_custom_command(
        OUTPUT ${arg_SOURCE}
        COMMAND ${CMAKE_COMMAND} ${defines} -DINPUT=${inputs} -P ${EMBED_BINARY_SCRIPT}
        DEPENDS ${arg_INPUTS} ${arg_DEPENDS} ${EMBED_BINARY_SCRIPT}
        COMMENT "${arg_COMMENT}"
        VERBATIM)
endfunction()
