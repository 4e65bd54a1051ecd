# SPDX-License-Identifier: GPL-2.0-or-later
# Configures, builds and tests the sanitized build (see CMakeLists.txt here);
# fails on the first step that fails, with its output.
function(step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "sanitized build: ${what} failed (${status})")
    endif()
endfunction()

# Warnings are the ordinary build's business: with the sanitizers g++ 12 warns
# falsely inside the standard library (-Wmaybe-uninitialized in <regex>).
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
    step(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
         -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DWARNINGS_AS_ERRORS=OFF)
endif()
step(build ${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${JOBS})
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{LSAN_OPTIONS} "suppressions=${SUPPRESSIONS}:print_suppressions=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1")
# The emulator runs (DOSBox, DOSBox-X, the browser's), the package, the timed
# fuzz search and this run itself stay out; the fuzz corpus replays are in.
step(tests ${CMAKE_COMMAND} -E chdir ${BINARY_DIR}
     ctest -LE "^(dosbox|dosboxx|web|package|fuzz|sanitize)$" -j ${JOBS} --output-on-failure)
