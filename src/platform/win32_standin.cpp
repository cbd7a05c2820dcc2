// In-process stand-in for the Win32 subset of win32.h, for builds outside Windows.
//
// One registry of message names, window classes and windows for the whole process
// (this file is its own shared library, so the plug-in and the host share it).
// Windows get no creation messages; SendMessageA calls the window procedure
// synchronously. Font metrics are fixed: those that Wine reports for the default
// font of a message-only window, so that both flavors measure the same widths.
#include "platform/win32.h"

#include <cctype>
#include <map>
#include <string>

namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;
constexpr UINT_PTR kFirstWindowHandle = 0x00010000;
constexpr UINT_PTR kWindowHandleStep = 4;
constexpr UINT_PTR kDeviceContextTag = 0x00800000;

// Default GUI font metrics, as measured under Wine.
constexpr LONG kStandInAveCharWidth = 7;
constexpr LONG kStandInMaxCharWidth = 14;
constexpr LONG kStandInHeight = 16;
constexpr LONG kStandInAscent = 13;
constexpr LONG kStandInWeight = 400;

std::string Folded(LPCSTR text) {
    std::string folded;
    for (const char* p = text; *p != '\0'; ++p) {
        folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    }
    return folded;
}

struct Registry {
    std::map<std::string, UINT> messages;
    std::map<std::string, WNDPROC> classes;
    std::map<UINT_PTR, WNDPROC> windows;
    UINT nextMessage = kFirstRegisteredMessage;
    UINT_PTR nextWindow = kFirstWindowHandle;
    ATOM nextAtom = 1;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

WNDPROC FindWindowProc(HWND hWnd) {
    auto& windows = TheRegistry().windows;
    auto it = windows.find(reinterpret_cast<UINT_PTR>(hWnd));
    return it == windows.end() ? nullptr : it->second;
}

} // namespace

extern "C" {

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
    if (lpString == nullptr || *lpString == '\0') {
        return 0;
    }
    Registry& registry = TheRegistry();
    std::string key = Folded(lpString);
    auto it = registry.messages.find(key);
    if (it != registry.messages.end()) {
        return it->second;
    }
    if (registry.nextMessage > kLastRegisteredMessage) {
        return 0;
    }
    UINT number = registry.nextMessage++;
    registry.messages.emplace(key, number);
    return number;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr || lpWndClass->lpfnWndProc == nullptr) {
        return 0;
    }
    Registry& registry = TheRegistry();
    std::string key = Folded(lpWndClass->lpszClassName);
    if (registry.classes.count(key) != 0) {
        return 0;
    }
    registry.classes.emplace(key, lpWndClass->lpfnWndProc);
    return registry.nextAtom++;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                            HINSTANCE, LPVOID) {
    if (lpClassName == nullptr) {
        return nullptr;
    }
    Registry& registry = TheRegistry();
    auto it = registry.classes.find(Folded(lpClassName));
    if (it == registry.classes.end()) {
        return nullptr;
    }
    UINT_PTR handle = registry.nextWindow;
    registry.nextWindow += kWindowHandleStep;
    registry.windows.emplace(handle, it->second);
    return reinterpret_cast<HWND>(handle);
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    return TheRegistry().windows.erase(reinterpret_cast<UINT_PTR>(hWnd)) != 0 ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = FindWindowProc(hWnd);
    return proc == nullptr ? 0 : proc(hWnd, Msg, wParam, lParam);
}

HDC WINAPI GetDC(HWND hWnd) {
    if (FindWindowProc(hWnd) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<HDC>(reinterpret_cast<UINT_PTR>(hWnd) | kDeviceContextTag);
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
    return hDC != nullptr ? 1 : 0;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, TEXTMETRICA* lptm) {
    if (hdc == nullptr || lptm == nullptr) {
        return FALSE;
    }
    *lptm = TEXTMETRICA{};
    lptm->tmHeight = kStandInHeight;
    lptm->tmAscent = kStandInAscent;
    lptm->tmDescent = kStandInHeight - kStandInAscent;
    lptm->tmAveCharWidth = kStandInAveCharWidth;
    lptm->tmMaxCharWidth = kStandInMaxCharWidth;
    lptm->tmWeight = kStandInWeight;
    lptm->tmLastChar = 0xFF;
    return TRUE;
}

} // extern "C"
