#include "framework/win_app.h"

namespace {
CWinApp* currentApp = nullptr;
}

CWinApp::CWinApp() {
    currentApp = this;
}

CWinApp::~CWinApp() {
    if (currentApp == this) {
        currentApp = nullptr;
    }
}

CWinApp* AfxGetApp() {
    return currentApp;
}

CWinThread* AfxGetThread() {
    return currentApp;
}
