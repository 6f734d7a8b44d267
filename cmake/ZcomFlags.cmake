# SPDX-License-Identifier: GPL-3.0-or-later
# Build flags of zcom's own targets, as one interface target that every
# target links privately (zcom_target_flags), instead of global options.
#   warnings    -Wall -Wextra -Wpedantic, and -Werror with ZCOM_WERROR
#   sanitizers  ZCOM_SANITIZE=address (ASan + UBSan) or thread (TSan), on
#               compiling and linking
add_library(zcom_flags INTERFACE)
target_compile_options(zcom_flags INTERFACE -Wall -Wextra -Wpedantic)
if(ZCOM_WERROR)
  target_compile_options(zcom_flags INTERFACE -Werror)
endif()

if(ZCOM_SANITIZE STREQUAL "address")
  target_compile_options(zcom_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zcom_flags INTERFACE -fsanitize=address,undefined)
elseif(ZCOM_SANITIZE STREQUAL "thread")
  target_compile_options(zcom_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zcom_flags INTERFACE -fsanitize=thread)
elseif(NOT ZCOM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZCOM_SANITIZE must be empty, 'address' or 'thread'")
endif()

# zcom_target_flags(<target>... [QT]): the flags above on each target; with
# QT also Qt's moc (AUTOMOC), which only targets with Q_OBJECT classes need.
function(zcom_target_flags)
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  foreach(target ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} PRIVATE zcom_flags)
    if(ARG_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  endforeach()
endfunction()
