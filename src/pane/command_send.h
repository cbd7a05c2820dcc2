// The command send: every pane, item and subscriber command is one synchronous
// message to the window of the application's main window object.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// Sends `message` to the main window; without a main window nothing is sent
// and the reply is 0.
LRESULT SendToMainWindow(UINT message, WPARAM wParam, LPARAM lParam);

// Sends command `code` with the already packed block at `block` as
// "AFX_WM_VIEW_POOL"; returns the host's reply (0 without a main window).
LRESULT SendCommand(uint32_t code, const void* block);
