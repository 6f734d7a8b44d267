# Cross build for 64-bit Windows with mingw-w64 (posix thread model, so that
# std::thread and std::mutex work). The runtime libraries are linked
# statically: the .exe files run under Wine or on Windows without any DLL of
# the compiler beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZCOM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZCOM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZCOM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZCOM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZCOM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread inside every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables are run through Wine when ctest is used in the build tree.
find_program(ZCOM_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ZCOM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZCOM_WINE})
endif()

# Test lists are read when ctest runs, not at build time: building needs no
# Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
