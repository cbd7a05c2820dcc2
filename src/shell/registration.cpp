#include "registration.h"

#include "corvane_app.h"

void RegisterWithHost(CorvaneLiteApp& app, const HostContextView& context) {
    app.Kernel().discovered = false;
    app.m_pMainWnd = context.MainWindow();
}
