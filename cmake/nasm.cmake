# Assembles the real-mode programs with NASM as flat binaries, keeping a
# listing and a map beside each output in the build tree.

find_program(NASM_EXECUTABLE nasm REQUIRED)

# add_nasm_binary(<target> SOURCE <file.asm> OUTPUT <file>
#                 [INCLUDES <dir>...] [DEPENDS <file>...] [DEFINES <NAME=VALUE>...])
# Produces OUTPUT, OUTPUT.lst and OUTPUT.map; -w+all -w+error so a warning fails
# the build.  The map appears only where the source asks for it:
#     %ifdef MAPFILE
#     [map symbols MAPFILE]
#     %endif  Sets <target>_OUTPUT, <target>_LISTING and <target>_MAP in the
# caller's scope.
function(add_nasm_binary target)
    cmake_parse_arguments(ARG "" "SOURCE;OUTPUT" "INCLUDES;DEPENDS;DEFINES" ${ARGN})
    get_filename_component(src "${ARG_SOURCE}" ABSOLUTE)
    get_filename_component(srcdir "${src}" DIRECTORY)
    set(out "${ARG_OUTPUT}")
    set(flags -f bin -w+all -w+error -I${srcdir}/)
    foreach(dir IN LISTS ARG_INCLUDES)
        get_filename_component(dir "${dir}" ABSOLUTE)
        list(APPEND flags -I${dir}/)
    endforeach()
    foreach(def IN LISTS ARG_DEFINES)
        list(APPEND flags -D${def})
    endforeach()
    file(GLOB incs "${srcdir}/*.inc")
    add_custom_command(
        OUTPUT "${out}" "${out}.lst" "${out}.map"
        COMMAND ${NASM_EXECUTABLE} ${flags} -l "${out}.lst"
                -DMAPFILE=${out}.map -o "${out}" "${src}"
        DEPENDS "${src}" ${incs} ${ARG_DEPENDS}
        COMMENT "Assembling ${out}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${out}")
    set(${target}_OUTPUT "${out}" PARENT_SCOPE)
    set(${target}_LISTING "${out}.lst" PARENT_SCOPE)
    set(${target}_MAP "${out}.map" PARENT_SCOPE)
endfunction()
