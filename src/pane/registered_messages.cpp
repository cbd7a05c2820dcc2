/*
 * Obtains the message numbers by name: within a session, each program registering the same string
 * gets the same number.
 */
#include "pane/registered_messages.h"

#include "framework/load_order.h"

RegisteredMessages::RegisteredMessages()
    : treeListPane(RegisterWindowMessageA("AFX_WM_TREELISTPANE")),
      viewPool(RegisterWindowMessageA("AFX_WM_VIEW_POOL")),
      setCallback(RegisterWindowMessageA("AFX_WM_SET_CALLBACK")) {}

CORVANE_LOAD_STATIC const RegisteredMessages registeredMessages;
