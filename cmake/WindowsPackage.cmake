# The package a Windows user downloads: one ZIP holding kavri.exe, the README and the
# examples, unpacked into a folder of its own (`cpack` in build/windows, or the package step
# of the windows workflow).
install(TARGETS kavri RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON) # the debug information is of no use to the system's stack walk
include(CPack)
