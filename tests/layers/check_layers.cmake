# Checks the includes of a tree's sources against its layer table (see
# cmake/layer_table.cmake): each file lies in a layer's folder and includes
# only its own layer's headers and those of the layers it stands on, directly
# or through others. Every quoted include is written from the tree's root
# ("kernel/read_snapshot.h") and names a file that is there; a header of a
# layer outside the tree is included by its name. The table itself must list
# the layers a layer stands on before it. Prints one line per fault and fails
# when there is any.
#
#   cmake -DSOURCE_ROOT=<the tree> -DTABLE=<its layer table> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "SOURCE_ROOT is no folder: ${SOURCE_ROOT}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_table.cmake)
include(${TABLE})

set(faults 0)
macro(fault text)
  message("${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

# What each layer may include: itself and, through the layers it stands on
# (each listed before it), everything below.
corvane_layer_names("${CORVANE_LAYER_TABLE}" layers)
set(listed "")
foreach(layer IN LISTS layers)
  corvane_layer_row("${CORVANE_LAYER_TABLE}" ${layer} library on)
  set(below_${layer} ${layer})
  foreach(under IN LISTS on)
    if(NOT under IN_LIST listed)
      fault("layer table: ${layer} stands on ${under}, which is not listed below it")
      continue()
    endif()
    list(APPEND below_${layer} ${below_${under}})
  endforeach()
  list(REMOVE_DUPLICATES below_${layer})
  list(APPEND listed ${layer})
endforeach()

file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp")
list(SORT files)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT layer IN_LIST layers OR file STREQUAL layer OR DEFINED CORVANE_LAYER_OUTSIDE_${layer})
    fault("${file}: not in a layer's folder")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "^([a-z_]+)/")
      set(outside "")
      foreach(under IN LISTS below_${layer})
        if(DEFINED CORVANE_LAYER_OUTSIDE_${under} AND EXISTS "${CORVANE_LAYER_OUTSIDE_${under}}/${included}")
          set(outside ${under})
        endif()
      endforeach()
      if(NOT outside)
        fault("${file}: \"${included}\" is not written from the source root")
      endif()
    elseif(NOT CMAKE_MATCH_1 IN_LIST below_${layer})
      set(reached ${CMAKE_MATCH_1})
      if(reached IN_LIST layers AND layer IN_LIST below_${reached})
        fault("${file}: \"${included}\" climbs from ${layer} to ${reached}")
      else()
        fault("${file}: \"${included}\" reaches from ${layer} to ${reached}, which ${layer} does not stand on")
      endif()
    elseif(NOT EXISTS "${SOURCE_ROOT}/${included}")
      fault("${file}: \"${included}\" is no file of the sources")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} faults break the layers (${checked} files checked)")
endif()
message("${checked} files, every include within the layers")
