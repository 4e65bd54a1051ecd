# SPDX-License-Identifier: GPL-2.0-or-later
# The console fonts built into the builder: console-setup-linux's VGA-style
# fonts (<family>-VGA8, -VGA14 and -VGA16.psf.gz, with Unicode tables) that
# the fonts SAUCE names ("IBM VGA50", "IBM EGA 850") are put together from,
# taken from the build machine's CONSOLE_FONT_DIR into one generated source
# that every build of the builder compiles, the WebAssembly one too (which is
# why they are held unpacked: that build has no gzip of its own):
#   include(console_fonts.cmake)
#   console_fonts_source(path/of/console_fonts.cpp)
# It defines pv::kConsoleFonts, as fonts/console_fonts.h declares it.

# The families in the order each character is looked for: those covering
# most first.
set(CONSOLE_FONT_FAMILIES Uni2 Uni1 Lat15 Lat2 Lat38 Lat7 FullGreek Greek FullCyrSlav CyrSlav
    CyrKoi Hebrew Arabic)
# The glyph heights of the IBM fonts SAUCE names: VGA50 and EGA43, EGA, VGA.
set(CONSOLE_FONT_HEIGHTS 8 14 16)

function(console_fonts_source source)
    set(fonts)
    foreach(height IN LISTS CONSOLE_FONT_HEIGHTS)
        foreach(family IN LISTS CONSOLE_FONT_FAMILIES)
            set(font ${CONSOLE_FONT_DIR}/${family}-VGA${height}.psf.gz)
            if(NOT EXISTS ${font})
                message(FATAL_ERROR "${font} missing: the builder carries it built in; "
                                    "install console-setup-linux (scripts/setup does)")
            endif()
            list(APPEND fonts ${font})
        endforeach()
    endforeach()
    get_filename_component(folder ${source} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    embed_files(SOURCE ${source} HEADER pageview/builder/fonts/console_fonts.h
        TABLE kConsoleFonts UNPACKED INPUTS ${fonts}
        COMMENT "Building the console fonts into the builder")
endfunction()
