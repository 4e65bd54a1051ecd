# SPDX-License-Identifier: GPL-2.0-or-later
# Assembles the real-mode programs with NASM as flat binaries, keeping a
# listing beside each output in the build tree, and a map where the source
# asks for one.

find_program(NASM_EXECUTABLE nasm REQUIRED)
set(NASM_DEPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/nasm_deps.cmake)

# add_nasm_binary(<target> SOURCE <file.asm> OUTPUT <file>
#                 [INCLUDES <dir>...] [DEPENDS <file>...] [DEFINES <NAME=VALUE>...])
# Produces OUTPUT and OUTPUT.lst, with -w+all -w+error so a warning fails the
# build, and OUTPUT.map when the source asks for it:
#     %ifdef MAPFILE
#     [map symbols MAPFILE]
#     %endif
# Includes are looked for beside the source, in each INCLUDES folder, then from
# the top of the tree, which is how every program reaches what all DOS code
# shares: %include "common/nasm/dos_bios.inc".
# The files a source includes are listed in <target>.d (nasm_deps.cmake), so a
# change to an include re-assembles exactly the programs that use it.
# Sets <target>_OUTPUT, <target>_LISTING, <target>_DEPFILE and, for a source
# with a map, <target>_MAP in the caller's scope.
function(add_nasm_binary target)
    cmake_parse_arguments(ARG "" "SOURCE;OUTPUT" "INCLUDES;DEPENDS;DEFINES" ${ARGN})
    get_filename_component(src "${ARG_SOURCE}" ABSOLUTE)
    get_filename_component(srcdir "${src}" DIRECTORY)
    set(out "${ARG_OUTPUT}")
    set(flags -f bin -w+all -w+error -I${srcdir}/)
    set(include_dirs "${srcdir}")
    foreach(dir IN LISTS ARG_INCLUDES)
        get_filename_component(dir "${dir}" ABSOLUTE)
        list(APPEND flags -I${dir}/)
        list(APPEND include_dirs "${dir}")
    endforeach()
    list(APPEND flags -I${PROJECT_SOURCE_DIR}/)
    list(APPEND include_dirs "${PROJECT_SOURCE_DIR}")
    foreach(def IN LISTS ARG_DEFINES)
        list(APPEND flags -D${def})
    endforeach()
    set(outputs "${out}" "${out}.lst")
    # Beside the target's build files, not among the programs.
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${target}.d")
    file(STRINGS "${src}" map_request REGEX "^[ \t]*\\[map .*MAPFILE\\]")
    if(map_request)
        list(APPEND outputs "${out}.map")
        list(APPEND flags -DMAPFILE=${out}.map)
        set(${target}_MAP "${out}.map" PARENT_SCOPE)
    endif()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${NASM_EXECUTABLE} ${flags} -l "${out}.lst" -o "${out}" "${src}"
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${src} -DTARGET=${out} -DDEPFILE=${depfile}
                "-DINCLUDES=${include_dirs}" -P ${NASM_DEPS_SCRIPT}
        DEPENDS "${src}" ${NASM_DEPS_SCRIPT} ${ARG_DEPENDS}
        DEPFILE "${depfile}"
        COMMENT "Assembling ${out}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${out}")
    set(${target}_OUTPUT "${out}" PARENT_SCOPE)
    set(${target}_LISTING "${out}.lst" PARENT_SCOPE)
    set(${target}_DEPFILE "${depfile}" PARENT_SCOPE)
endfunction()
