/*
 * Looks up the main window afresh on each call and sends with SendMessageA, which returns only
 * after the window has handled the message, so a caller's block can live on its stack.
 */
#include "pane/command_send.h"

#include "framework/win_app.h"
#include "framework/window_object.h"
#include "pane/registered_messages.h"

LRESULT SendToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    CWinThread* thread = AfxGetThread();
    const void* mainWindow = thread == nullptr ? nullptr : thread->GetMainWnd();
    if (mainWindow == nullptr) {
        return 0;
    }
    return SendMessageA(WindowHandleOf(mainWindow), message, wParam, lParam);
}

LRESULT SendCommand(uint32_t code, const void* block) {
    return SendToMainWindow(registeredMessages.viewPool, static_cast<WPARAM>(code),
                            reinterpret_cast<LPARAM>(block));
}
