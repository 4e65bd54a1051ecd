# SPDX-License-Identifier: GPL-2.0-or-later
# nasm_deps.cmake -- writes the make-style list of the files one NASM source
# includes, followed through every level, for the build's DEPFILE (NASM 2.16's
# own -MD lists only the main source). An %include inside a false %if still
# counts: a needless re-assembly is harmless, a missed one is not. Run as
#   cmake -DSOURCE=x.asm -DTARGET=x.bin -DDEPFILE=x.bin.d -DINCLUDES=dir1;dir2
#         -P nasm_deps.cmake
cmake_minimum_required(VERSION 3.20)

set(found "")
set(queue "${SOURCE}")
while(queue)
    list(POP_FRONT queue file)
    file(STRINGS "${file}" lines REGEX "^[ \t]*%include[ \t]+[\"<]")
    get_filename_component(here "${file}" DIRECTORY)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*%include[ \t]+[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
        set(path "")
        # NASM looks in the current folder first, then in each -I folder.
        foreach(dir IN ITEMS "${here}" ${INCLUDES})
            if(EXISTS "${dir}/${name}")
                get_filename_component(path "${dir}/${name}" ABSOLUTE)
                break()
            endif()
        endforeach()
        if(path AND NOT path IN_LIST found)
            list(APPEND found "${path}")
            list(APPEND queue "${path}")
        endif()
    endforeach()
endwhile()

set(text "${TARGET}: \\\n  ${SOURCE}")
foreach(path IN LISTS found)
    string(APPEND text " \\\n  ${path}")
endforeach()
file(WRITE "${DEPFILE}" "${text}\n")
