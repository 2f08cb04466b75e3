# Run by cpack after it has installed kavri into a generator's staging folder, before the
# package is made. For the .deb it brings the files into Debian's layout: the manual page
# compressed, as man-db and lintian expect it, the changelog that every Debian package
# carries beside its copyright file (which holds the licence, so LICENSE goes), and the binary without the compiler's notes, as dh_strip
# leaves it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/changelog ${doc}/changelog)
# A Debian package names its licence in its copyright file, which holds the whole text.
file(REMOVE ${doc}/LICENSE)
# -n keeps the name and time out of the gzip header, so the same file gives the same bytes.
execute_process(COMMAND gzip -9nf ${root}/share/man/man1/kavri.1 ${doc}/changelog
                COMMAND_ERROR_IS_FATAL ANY)
if(CPACK_KAVRI_STRIP)
  execute_process(COMMAND ${CPACK_KAVRI_STRIP} --remove-section=.comment --remove-section=.note
                          ${root}/bin/kavri COMMAND_ERROR_IS_FATAL ANY)
endif()
