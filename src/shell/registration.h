// Registration with the host at BootDll code 3.
#pragma once

#include "shell/host_context.h"

class CorvaneLiteApp;

// Clears `discovered`, installs the host's main window object as the
// application's main window, and sends it the menu provider and the eight view
// callbacks with their labels as "AFX_WM_SET_CALLBACK" messages.
void RegisterWithHost(CorvaneLiteApp& app, const HostContextView& context);
