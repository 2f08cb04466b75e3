# What `cmake --install` puts where, and the packages `cpack` makes of it: a .deb and a
# .tar.gz, or for Windows a ZIP. Only the tool, its manual page and its documentation are
# installed; the test programs and the benchmarks stay in the build folder.
set(CPACK_PACKAGE_NAME kavri)
set(CPACK_PACKAGE_VENDOR "the kavri maintainers")
set(CPACK_STRIP_FILES ON)
# The staging folders of cpack live in the build folder, whatever folder cpack runs in.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  # What a Windows user downloads: one ZIP that unpacks into a folder of its own, holding
  # kavri.exe beside the README and the examples. Windows has no manual pages; the stripped
  # debug information is of no use to the system's stack walk.
  install(TARGETS kavri RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(DIRECTORY examples/ DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# The manual page takes the version from project(); the built page is what gets installed.
set(KAVRI_MAN_PAGE ${CMAKE_BINARY_DIR}/kavri.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/kavri.1.in ${KAVRI_MAN_PAGE} @ONLY)

install(TARGETS kavri RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KAVRI_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_CONTACT "the kavri maintainers <kavri@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "B-factor and RMSF reports per residue and per atom of a PDB structure")
set(CPACK_PACKAGE_DESCRIPTION
    "kavri reads a protein structure in the fixed-column PDB format and turns its
per-atom mobility values into plain-text reports in fixed columns: the mean
B-factor of each residue, the mean RMSF of each residue from a profile written
by gmx rmsf, or the RMSF of each atom computed from its B-factor. It asks its
questions on the console and takes the same answers from a pipe.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read from the binary by dpkg-shlibdeps, so they follow the toolchain.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's layout of a package's files differs from the plain install in a few points (a
# compressed manual page, a changelog, a binary without the compiler's notes): the script
# makes them in the .deb's staging folder, with the toolchain's strip.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/DebianLayout.cmake)
set(CPACK_KAVRI_STRIP ${CMAKE_STRIP})
include(CPack)
