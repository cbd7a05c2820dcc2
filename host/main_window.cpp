#include "main_window.h"

#include <map>

namespace {

constexpr char kWindowClass[] = "CorvaneStandInHostWindow";

std::map<HWND, MainWindow*>& MainWindows() {
    static std::map<HWND, MainWindow*> windows;
    return windows;
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool RegisterClassOnce(const char* name, WNDPROC proc) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = name;
    static std::map<std::string, bool> registered;
    bool& done = registered[name];
    if (!done) {
        done = RegisterClassA(&windowClass) != 0;
    }
    return done;
}

} // namespace

HWND CreateHostWindow(const char* title) {
    if (!RegisterClassOnce(kWindowClass, &PlainWindowProc)) {
        return nullptr;
    }
    return CreateWindowExA(0, kWindowClass, title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

MainWindow::MainWindow()
    : treeListPane_(RegisterWindowMessageA("AFX_WM_TREELISTPANE")),
      viewPoolMessage_(RegisterWindowMessageA("AFX_WM_VIEW_POOL")),
      setCallbackMessage_(RegisterWindowMessageA("AFX_WM_SET_CALLBACK")) {}

MainWindow::~MainWindow() {
    if (handle_ != nullptr) {
        MainWindows().erase(handle_);
        DestroyWindow(handle_);
    }
}

bool MainWindow::Create(std::string& error) {
    static constexpr char kMainClass[] = "CorvaneStandInHostMain";
    if (!RegisterClassOnce(kMainClass, &MainWindow::WindowProc)) {
        error = "cannot register the host's main window class";
        return false;
    }
    handle_ = CreateWindowExA(0, kMainClass, "CorvaneLite host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
    if (handle_ == nullptr) {
        error = "cannot create the host's main window";
        return false;
    }
    MainWindows()[handle_] = this;
    object_.SetHandle(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle_)));
    return true;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = MainWindows().find(hwnd);
    if (it == MainWindows().end()) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return it->second->Receive(message, wParam, lParam);
}

LRESULT MainWindow::Receive(UINT message, WPARAM wParam, LPARAM lParam) {
    const char* name = message == treeListPane_         ? "AFX_WM_TREELISTPANE"
                       : message == viewPoolMessage_    ? "AFX_WM_VIEW_POOL"
                       : message == setCallbackMessage_ ? "AFX_WM_SET_CALLBACK"
                                                        : nullptr;
    if (name == nullptr) {
        return DefWindowProcA(handle_, message, wParam, lParam);
    }
    if (logging_) {
        messages_.push_back(
            ReceivedMessage{name, message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)});
    }
    if (message == viewPoolMessage_ && viewPool_) {
        return viewPool_(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    }
    if (message == setCallbackMessage_ && setCallback_) {
        return setCallback_(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    }
    return 0;
}
