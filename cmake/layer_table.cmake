# A tree's layers as one table (src/layers.cmake, host/layers.cmake), which
# its build and its include check (tests/layers) both read: CORVANE_LAYER_TABLE
# holds one row per layer, lowest first, "layer library stands-on...". A layer
# is a folder of the tree; its library links the libraries of the layers it
# stands on; its files include their headers and those of the layers below
# them, never one above. CORVANE_LAYER_OUTSIDE_<layer> names the folder of a
# layer outside the tree, whose headers are included by their names.

# corvane_layer_row(<table> <layer> <library-var> <on-var>): the library of
# `layer` and the layers it stands on; fails for a layer the table lacks.
function(corvane_layer_row table layer library_var on_var)
  foreach(row IN LISTS table)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(POP_FRONT fields name library)
    if(name STREQUAL layer)
      set(${library_var} ${library} PARENT_SCOPE)
      set(${on_var} ${fields} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no layer '${layer}' in the layer table")
endfunction()

# corvane_layer_libraries(<table> <library-var> <layer>...): the libraries of
# the layers named.
function(corvane_layer_libraries table libraries_var)
  set(libraries "")
  foreach(layer IN LISTS ARGN)
    corvane_layer_row("${table}" ${layer} library on)
    list(APPEND libraries ${library})
  endforeach()
  set(${libraries_var} ${libraries} PARENT_SCOPE)
endfunction()

# corvane_layer_names(<table> <names-var>): every layer, lowest first.
function(corvane_layer_names table names_var)
  set(names "")
  foreach(row IN LISTS table)
    string(REGEX MATCH "^[^ \t]+" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
endfunction()
