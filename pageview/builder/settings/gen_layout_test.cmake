# SPDX-License-Identifier: GPL-2.0-or-later
# gen_layout_test.cmake -- one refusal of gen_layout.cmake: the viewer's map
# with its lines that match the regular expression FROM replaced by TO (TO
# empty drops them) must stop the generation with a message matching EXPECT
# and write no header.  Run as
#   cmake -DMAP=pageview.bin.map -DCODE=pageview.bin -DSCRIPT=gen_layout.cmake
#         -DWORK=dir -DFROM=... -DTO=... -DEXPECT=regex -P gen_layout_test.cmake

foreach(var MAP CODE SCRIPT WORK FROM EXPECT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "gen_layout_test: -D${var}=... missing")
    endif()
endforeach()

file(READ "${MAP}" map)
string(REGEX REPLACE "\n${FROM}\n" "\n${TO}\n" changed "${map}")
if(changed STREQUAL map)
    message(FATAL_ERROR "gen_layout_test: '${FROM}' -> '${TO}' changes no line of ${MAP}")
endif()
file(MAKE_DIRECTORY "${WORK}")
file(REMOVE "${WORK}/viewer_layout.h")
file(WRITE "${WORK}/changed.map" "${changed}")

execute_process(
    COMMAND ${CMAKE_COMMAND} -DMAP=${WORK}/changed.map -DCODE=${CODE}
            -DHEADER=${WORK}/viewer_layout.h -DSOURCE=${WORK}/viewer_code.cpp -P ${SCRIPT}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "gen_layout_test: '${FROM}' -> '${TO}' accepted")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "gen_layout_test: '${FROM}' -> '${TO}' refused with\n${output}\n"
                        "not matching '${EXPECT}'")
endif()
if(EXISTS "${WORK}/viewer_layout.h")
    message(FATAL_ERROR "gen_layout_test: '${FROM}' -> '${TO}' still wrote the header")
endif()
