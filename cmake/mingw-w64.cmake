# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with mingw-w64 (posix thread model, so that
# std::thread and std::mutex work). The runtime libraries are linked
# statically: the .exe files run under Wine or on Windows without any DLL of
# the compiler beside them. (Qt's DLLs use the shared ones; the program's
# folder carries them for Qt.)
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

# Qt for Windows (scripts/build-qt-win.sh prints its folder): pass
# -DZCOM_QT_WIN=<folder>. Its tools (moc, rcc, uic) are the host Qt's, which
# Debian keeps in /usr/lib/qt6/libexec with the CMake packages under
# /usr/lib/x86_64-linux-gnu/cmake.
if(ZCOM_QT_WIN)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZCOM_QT_WIN})
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
  endif()
  if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  endif()
endif()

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
