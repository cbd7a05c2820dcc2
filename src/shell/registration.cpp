#include "shell/registration.h"

#include "framework/window_object.h"
#include "pane/registered_messages.h"
#include "shell/corvane_app.h"
#include "shell/view_table.h"

namespace {

constexpr WPARAM kProviderWParam = 0;

template <class Fn> LPARAM FunctionParam(Fn function) {
    return static_cast<LPARAM>(reinterpret_cast<uintptr_t>(function));
}

} // namespace

void RegisterWithHost(CorvaneLiteApp& app, const HostContextView& context) {
    app.Kernel().discovered = false;
    app.m_pMainWnd = context.MainWindow();
    if (app.m_pMainWnd == nullptr) {
        return;
    }
    HWND window = WindowHandleOf(app.m_pMainWnd);
    SendMessageA(window, registeredMessages.setCallback, kProviderWParam, FunctionParam(&MenuProvider));
    for (const ViewEntry& entry : kViewEntries) {
        SendMessageA(window, registeredMessages.setCallback, reinterpret_cast<WPARAM>(entry.label),
                     FunctionParam(entry.callback));
    }
}
