# The plug-in's layers, lowest first: shell -> views -> {pane, kernel} ->
# framework -> platform (cmake/layer_table.cmake says how the table reads).
set(CORVANE_LAYER_TABLE
  "platform   corvane_platform"
  "framework  corvane_framework  platform"
  "kernel     corvane_kernel     framework"
  "pane       corvane_pane       framework"
  "views      corvane_views      pane kernel"
  "shell      corvane_shell      views"
)
