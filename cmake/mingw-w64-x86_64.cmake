# Cross build of kavri.exe for 64-bit Windows with the mingw-w64 toolchain of the POSIX thread
# model (Debian: g++-mingw-w64-x86-64-posix). Everything is linked statically, so kavri.exe and
# the test programs need no DLL of the toolchain beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVRI_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVRI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVRI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVRI_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVRI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The Windows programs of the build (the test programs, and kavri.exe started by them) run
# under wine, through a wrapper that gives the whole test run one fresh wine prefix.
# The wrapper is made by tests/windows/WindowsTests.cmake.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/run-under-wine)
