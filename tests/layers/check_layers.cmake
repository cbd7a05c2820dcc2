# Checks the includes of the plug-in's sources against its layers:
#   shell -> views -> {pane, kernel} -> framework -> platform
# (each may include its own headers and those of the layers below it). Every
# quoted include is written from the source root ("kernel/read_snapshot.h")
# and names a file that is there. Prints one line per include that breaks
# this and fails when any does.
#
#   cmake -DSOURCE_ROOT=<folder of the layers> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "SOURCE_ROOT is no folder: ${SOURCE_ROOT}")
endif()

set(layers platform framework pane kernel views shell)
# What each layer may include.
set(below_platform platform)
set(below_framework framework platform)
set(below_pane pane framework platform)
set(below_kernel kernel framework platform)
set(below_views views pane kernel framework platform)
set(below_shell shell views pane kernel framework platform)

file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp")
list(SORT files)
set(faults 0)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT layer IN_LIST layers OR file STREQUAL layer)
    message("${file}: not in a layer's folder")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "^([a-z_]+)/")
      message("${file}: \"${included}\" is not written from the source root")
      math(EXPR faults "${faults} + 1")
    elseif(NOT CMAKE_MATCH_1 IN_LIST below_${layer})
      message("${file}: \"${included}\" climbs from ${layer} to ${CMAKE_MATCH_1}")
      math(EXPR faults "${faults} + 1")
    elseif(NOT EXISTS "${SOURCE_ROOT}/${included}")
      message("${file}: \"${included}\" is no file of the sources")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} includes break the layers (${checked} files checked)")
endif()
message("${checked} files, every include within the layers")
