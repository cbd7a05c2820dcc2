// The library entry: calls the application object's InitInstance when the
// library is loaded and ExitInstance when it is unloaded. Only the shared
// library carries it; tests drive the application object directly.
#include "framework/load_order.h"
#include "framework/win_app.h"

#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return TRUE;
    }
    if (reason == DLL_PROCESS_ATTACH) {
        if (!app->InitInstance()) {
            app->ExitInstance();
            return FALSE;
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        app->ExitInstance();
    }
    return TRUE;
}

#else

__attribute__((constructor(CORVANE_ENTRY_PRIORITY))) static void LibraryLoad() {
    if (CWinApp* app = AfxGetApp()) {
        if (!app->InitInstance()) {
            app->ExitInstance();
        }
    }
}

__attribute__((destructor(CORVANE_ENTRY_PRIORITY))) static void LibraryUnload() {
    if (CWinApp* app = AfxGetApp()) {
        app->ExitInstance();
    }
}

#endif
