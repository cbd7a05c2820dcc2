// Registration with the host at BootDll code 3.
#pragma once

#include "host_context.h"

class CorvaneLiteApp;

// Clears `discovered` and installs the host's main window object as the
// application's main window.
void RegisterWithHost(CorvaneLiteApp& app, const HostContextView& context);
