# What `cmake --install` puts where, and the packages `cpack` makes of it: a .deb and a
# .tar.gz, or for Windows a ZIP. Only the tool, its manual page and its documentation are
# installed; the test programs and the benchmarks stay in the build folder.
set(CPACK_PACKAGE_NAME kavri)
set(CPACK_PACKAGE_VENDOR "the kavri maintainers")
set(CPACK_STRIP_FILES ON)
# The staging folders of cpack live in the build folder, whatever folder cpack runs in.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

# The installed copy of a text of the source tree: each part between "<!-- source tree only -->"
# and "<!-- installed copy:" replaced by the text of that comment, which the text in the source
# tree does not show. For README.md (how to build kavri) and examples/README.md (the tests'
# files, which are not installed).
function(kavri_installed_copy text_variable)
  set(text "${${text_variable}}")
  set(source_only "<!-- source tree only -->\n")
  set(installed "<!-- installed copy:\n")
  set(comment_end "-->\n")
  string(LENGTH "${installed}" installed_length)
  while(TRUE)
    string(FIND "${text}" "${source_only}" first)
    if(first EQUAL -1)
      break()
    endif()
    string(FIND "${text}" "${installed}" middle)
    if(middle LESS first)
      message(FATAL_ERROR "a source-tree part without its installed copy")
    endif()
    string(SUBSTRING "${text}" 0 ${first} head)
    math(EXPR after "${middle} + ${installed_length}")
    string(SUBSTRING "${text}" ${after} -1 tail)
    string(FIND "${tail}" "${comment_end}" last)
    string(SUBSTRING "${tail}" 0 ${last} kept)
    math(EXPR after "${last} + 4")
    string(SUBSTRING "${tail}" ${after} -1 tail)
    set(text "${head}${kept}${tail}")
  endwhile()
  set(${text_variable} "${text}" PARENT_SCOPE)
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/examples/README.md kavri_examples_readme)
kavri_installed_copy(kavri_examples_readme)

if(WIN32)
  # What a Windows user downloads: one ZIP that unpacks into a folder of its own, holding
  # kavri.exe beside a README.txt written for Windows, the licence, the notices of what the
  # static kavri.exe holds, and the examples. The texts get CR LF, so that any Windows editor
  # shows their lines. Windows has no manual pages; the stripped debug information is of no
  # use to the system's stack walk.
  install(TARGETS kavri RUNTIME DESTINATION .)
  set(KAVRI_ZIP_TEXTS ${CMAKE_BINARY_DIR}/zip-texts)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${KAVRI_ZIP_TEXTS}/README.txt @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${KAVRI_ZIP_TEXTS}/LICENSE.txt COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${KAVRI_ZIP_TEXTS}/copyright.txt
                 COPYONLY)
  # kavri.exe holds the mingw-w64 runtime and its threads library, winpthreads, linked in
  # statically: their notices go with it, from the toolchain's own package.
  find_file(KAVRI_MINGW_COPYRIGHT copyright
            PATHS /usr/share/doc/mingw-w64-x86-64-dev /usr/share/doc/mingw-w64-common
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(KAVRI_MINGW_COPYRIGHT)
    configure_file(${KAVRI_MINGW_COPYRIGHT} ${KAVRI_ZIP_TEXTS}/mingw-w64-runtime.txt COPYONLY)
  else()
    message(WARNING "the copyright file of the mingw-w64 runtime (Debian: mingw-w64-common) "
                    "was not found: the ZIP goes without its notices")
  endif()
  file(GLOB kavri_zip_texts ${KAVRI_ZIP_TEXTS}/*.txt)
  foreach(text IN LISTS kavri_zip_texts)
    # Whatever line ends a text came with, CR LF in the ZIP.
    file(READ ${text} bytes)
    string(REPLACE "\r\n" "\n" bytes "${bytes}")
    string(REPLACE "\n" "\r\n" bytes "${bytes}")
    file(WRITE ${text} "${bytes}")
  endforeach()
  install(FILES ${kavri_zip_texts} DESTINATION .)
  # The examples' README, in CR LF too, without the parts on the tests' files.
  string(REPLACE "\n" "\r\n" kavri_examples_readme "${kavri_examples_readme}")
  file(WRITE ${CMAKE_BINARY_DIR}/zip-examples/README.md "${kavri_examples_readme}")
  install(DIRECTORY examples/ DESTINATION examples PATTERN README.md EXCLUDE)
  install(FILES ${CMAKE_BINARY_DIR}/zip-examples/README.md DESTINATION examples)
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

# The installed README is worded for the installed tool: `kavri` in place of
# `./build/default/kavri`, without the parts on building it.
file(READ ${PROJECT_SOURCE_DIR}/README.md kavri_readme)
string(REPLACE "./build/default/kavri" "kavri" kavri_readme "${kavri_readme}")
kavri_installed_copy(kavri_readme)
file(WRITE ${CMAKE_BINARY_DIR}/installed/README.md "${kavri_readme}")
file(WRITE ${CMAKE_BINARY_DIR}/installed/examples/README.md "${kavri_examples_readme}")

install(TARGETS kavri RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KAVRI_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/installed/README.md packaging/copyright LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README shows the chart of its plot example.
install(FILES docs/1hpv-B-residue.svg DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN README.md EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/installed/examples/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_CONTACT "the kavri maintainers <kavri@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "B-factor and RMSF reports per residue and per atom of a PDB or mmCIF structure")
set(CPACK_PACKAGE_DESCRIPTION
    "kavri reads a protein structure in the fixed-column PDB format or in mmCIF
(its commands also gzip-compressed) and turns its per-atom mobility values
into plain-text reports in fixed columns: the mean B-factor of each residue,
the mean RMSF of each residue from a profile written by gmx rmsf, or the RMSF
of each atom computed from its B-factor. It asks its questions on the console
and takes the same answers from a pipe.")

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
