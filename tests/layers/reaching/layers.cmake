# A table with a layer that stands on one listed above it, and a layer
# outside the tree.
set(CORVANE_LAYER_TABLE
  "outside  outside_library"
  "low      low_library      outside"
  "early    early_library    top"
  "left     left_library     low"
  "right    right_library    low"
  "top      top_library      left right"
)
set(CORVANE_LAYER_OUTSIDE_outside ${CMAKE_CURRENT_LIST_DIR}/outside)
