# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the licence and source note of the emulator files a web folder
# carries, from the npm package they are copied from: LICENSE.txt (the
# package's own licence text) and SOURCE.txt (what the files are, whose, under
# which licence, and where their source is), both into OUT.
#   cmake -DPACKAGE=node_modules/emulators -DOUT=DIR "-DFILES=a;b" -P emulators_notice.cmake
file(READ ${PACKAGE}/package.json package)
foreach(key name version license homepage)
    string(JSON ${key} GET "${package}" ${key})
endforeach()
string(JSON author ERROR_VARIABLE no_author GET "${package}" author)
set(author_note "")
if(NOT no_author)
    set(author_note " by ${author}")
endif()
string(JSON repository GET "${package}" repository url)
string(REGEX REPLACE "^git\\+" "" repository "${repository}")
string(REPLACE ";" ", " files "${FILES}")

file(COPY_FILE ${PACKAGE}/LICENSE ${OUT}/LICENSE.txt)
file(WRITE ${OUT}/SOURCE.txt
"${files} in this folder are files of npm's package
${name} ${version}${author_note}, copied unchanged: DOSBox-X compiled to
WebAssembly, and the loader that starts it in a page.

Licence: ${license}; its text is in LICENSE.txt beside this file.
Source: ${repository}
Home page: ${homepage}
The package as published: https://registry.npmjs.org/${name}/-/${name}-${version}.tgz
")
