// The framework's application object: one per library, with the main window
// through which the plug-in reaches the host.
#pragma once

#include "framework/object.h"

class CWinThread : public CObject {
public:
    // The main window object: an object of the host's, whose byte 32 holds
    // the window handle (null until the host installs one).
    const void* m_pMainWnd = nullptr;

    virtual const void* GetMainWnd() const { return m_pMainWnd; }
};

class CWinApp : public CWinThread {
public:
    CWinApp();
    ~CWinApp() override;

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }
};

// The application object of this library (null before it is constructed).
CWinApp* AfxGetApp();
// The current (one and only) user-interface thread: the application object.
CWinThread* AfxGetThread();
