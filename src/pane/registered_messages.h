// The three window messages of the plug-in, registered once when the library
// loads, in this order.
#pragma once

#include "platform/win32.h"

struct RegisteredMessages {
    RegisteredMessages();

    UINT treeListPane; // "AFX_WM_TREELISTPANE": pane signals
    UINT viewPool;     // "AFX_WM_VIEW_POOL": every pane, item and subscriber command
    UINT setCallback;  // "AFX_WM_SET_CALLBACK": menu and view registration
};

extern const RegisteredMessages registeredMessages;
