// The host's main window: a real (message-only) window that receives the
// plug-in's registered messages. It logs every registered message it receives
// and hands "AFX_WM_VIEW_POOL" commands and "AFX_WM_SET_CALLBACK" registrations
// to the handlers the host installs.
#pragma once

#include "host_records.h"
#include "win32.h"

#include <functional>
#include <string>
#include <vector>

struct ReceivedMessage {
    std::string name; // registered name, e.g. "AFX_WM_SET_CALLBACK"
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
};

class MainWindow {
public:
    typedef std::function<LRESULT(uint32_t wParam, uint32_t lParam)> Handler;

    MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Creates the window; false (with a reason) when the platform refuses.
    bool Create(std::string& error);

    HWND Handle() const { return handle_; }
    // The main window object handed to the plug-in through the frame record.
    WindowObject& Object() { return object_; }

    void SetViewPoolHandler(Handler handler) { viewPool_ = std::move(handler); }
    void SetCallbackHandler(Handler handler) { setCallback_ = std::move(handler); }

    std::vector<ReceivedMessage>& Messages() { return messages_; }
    // Stops (false) or resumes keeping the messages received; the handlers get them either way.
    void SetLogging(bool on) { logging_ = on; }

    UINT treeListPaneMessage() const { return treeListPane_; }
    UINT viewPoolMessage() const { return viewPoolMessage_; }
    UINT setCallbackMessage() const { return setCallbackMessage_; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Receive(UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    WindowObject object_;
    UINT treeListPane_;
    UINT viewPoolMessage_;
    UINT setCallbackMessage_;
    Handler viewPool_;
    Handler setCallback_;
    std::vector<ReceivedMessage> messages_;
    bool logging_ = true;
};

// Registers the window class that host windows (main window, panes) share and
// creates one message-only window of it; null on failure.
HWND CreateHostWindow(const char* title);
