# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts where (it honours --prefix and DESTDIR), and the
# Debian package CPack builds from the same tree: the three host tools in
# bin/, the DOS programs, the default page's sources and the web folder's
# files (share/<package>/web, what pvbuild --web copies) in share/<package>/,
# the manual pages (compressed) in share/man/man1/ and the README, the
# copyright file and the changelog in share/doc/<package>/.
set(CMAKE_INSTALL_DOCDIR share/doc/${PACKAGE_NAME})
include(GNUInstallDirs)

# A native package's changelog, compressed as Debian ships it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

install(TARGETS hdrcut pvbuild pcsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DOS_OUTPUT_DIR}/PAGEVIEW.EXE ${DOS_OUTPUT_DIR}/HDRCUT.EXE
              ${PROJECT_SOURCE_DIR}/pageview/page/default.page
              ${PROJECT_SOURCE_DIR}/pageview/page/default.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${PACKAGE_NAME})
install(DIRECTORY ${SHARE_OUTPUT_DIR}/web DESTINATION ${CMAKE_INSTALL_DATADIR}/${PACKAGE_NAME})
install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The licences in Debian's machine-readable form, where every package keeps
# them (the top LICENSE file says the same for the source tree).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ${PACKAGE_NAME} developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "DOS EXE header shortener, text page viewer builder and headless PC")
# Lines of the extended description, at most 80 characters each.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "hdrcut shrinks the header of an MZ executable to the least that holds its"
    "fixed fields and relocation table. pvbuild packs a page of text art, palette,"
    "font and settings into PAGEVIEW.EXE, a DOS viewer for 80286 and VGA that"
    "fades the page in and scrolls it smoothly. pcsim is a headless PC that runs"
    "both DOS programs deterministically and renders the text screen to PNG.")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
# The package's binaries without their debugging symbols, as Debian ships
# them (the build tree keeps its own).
set(CPACK_STRIP_FILES ON)
# Its dependencies are the shared libraries the binaries link, as
# dpkg-shlibdeps finds them; the fonts the tools use are built into them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
