#include "corvane_app.h"

#include "framework/load_order.h"
#include "menu_tree.h"

CORVANE_LOAD_STATIC CorvaneLiteApp theApp;

bool CorvaneLiteApp::InitInstance() {
    CWinApp::InitInstance();
    menuRoot = nullptr;
    kernel_.ResetSizes();
    return true;
}

int CorvaneLiteApp::ExitInstance() {
    if (menuRoot != nullptr) {
        FreeMenuTree(menuRoot);
        menuRoot = nullptr;
    }
    return 0;
}
