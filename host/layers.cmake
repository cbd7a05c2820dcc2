# The host's layers, lowest first (cmake/layer_table.cmake says how the table
# reads): each is a folder of host/ and a library that links only the layers
# it stands on; the program's main() is the top.
set(CORVANE_LAYER_TABLE
  "platform   corvane_platform"
  "base       corvane_host_base"
  "standin    corvane_standin     base platform"
  "panes      corvane_panes       standin"
  "screen     corvane_screen      panes"
  "session    corvane_session     panes"
  "target     corvane_target      standin"
  "simulated  corvane_simulated   target"
  "insight    corvane_insight     session target"
  "cli        corvane_cli         insight screen simulated"
  "rsp        corvane_rsp         base"
  "gdbclient  corvane_gdb_client  rsp"
  "memory     corvane_memory      rsp target"
  "input      corvane_input       base"
  "context    corvane_context     input"
  "threads    corvane_threads     insight rsp context"
  "real       corvane_real        gdbclient memory threads input"
  "dump       corvane_dump        real"
  "trace      corvane_trace       cli real"
  "gdbserver  corvane_gdbserver   dump screen simulated"
  "main       corvane-host        cli real dump trace gdbserver"
)
# The plug-in's platform layer (the Win32 subset), which the stand-in host
# shares: the host includes it as "win32.h".
set(CORVANE_LAYER_OUTSIDE_platform ${CMAKE_CURRENT_LIST_DIR}/../src/platform)
