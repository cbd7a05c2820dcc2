// The subset of Win32 (user32, gdi32, kernel32) that the plug-in and the stand-in host use.
// On Windows this is <windows.h>; elsewhere it is an in-process stand-in with the
// same names and signatures (see win32_standin.cpp).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

#if defined(CORVANE_PLATFORM_BUILD)
#define CORVANE_PLATFORM_API __attribute__((visibility("default")))
#else
#define CORVANE_PLATFORM_API
#endif

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef unsigned short WORD;
typedef unsigned short ATOM;
typedef long LONG;
typedef unsigned char BYTE;
typedef char CHAR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef uintptr_t UINT_PTR;
typedef uintptr_t SIZE_T;
typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef void* HMENU;

#define TRUE 1
#define FALSE 0

// Parent handle that makes a message-only window.
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// What VirtualQuery tells of the region of pages an address lies in.
struct MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress; // the address's page
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize; // bytes from BaseAddress to the end of the region
    DWORD State;       // MEM_COMMIT, MEM_RESERVE or MEM_FREE
    DWORD Protect;     // PAGE_* of the region
    DWORD Type;        // MEM_PRIVATE, MEM_MAPPED or MEM_IMAGE
};
typedef MEMORY_BASIC_INFORMATION* PMEMORY_BASIC_INFORMATION;

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_FREE 0x00010000
#define MEM_PRIVATE 0x00020000
#define MEM_MAPPED 0x00040000
#define MEM_IMAGE 0x01000000

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
#define PAGE_GUARD 0x100

extern "C" {
// Describes the pages at lpAddress; sizeof (MEMORY_BASIC_INFORMATION) on
// success, 0 when dwLength is too small (see virtual_query_standin.cpp).
CORVANE_PLATFORM_API SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                                SIZE_T dwLength);
CORVANE_PLATFORM_API UINT WINAPI RegisterWindowMessageA(LPCSTR lpString);
CORVANE_PLATFORM_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
CORVANE_PLATFORM_API ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
CORVANE_PLATFORM_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                                 DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                                 HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                                 LPVOID lpParam);
CORVANE_PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
CORVANE_PLATFORM_API BOOL WINAPI DestroyWindow(HWND hWnd);
CORVANE_PLATFORM_API HDC WINAPI GetDC(HWND hWnd);
CORVANE_PLATFORM_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
CORVANE_PLATFORM_API BOOL WINAPI GetTextMetricsA(HDC hdc, TEXTMETRICA* lptm);
}

#endif
