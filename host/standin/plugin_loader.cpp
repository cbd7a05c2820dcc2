/*
 * Holds at most one plug-in library at a time, together with its entry point. The pointer BootDll
 * returns is valid only until the next Load or Unload, or until the object is destroyed.
 */
#include "standin/plugin_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
#ifdef _WIN32
constexpr char kPluginFile[] = "CorvaneLite.dll";
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPluginFile[] = "libCorvaneLite.so";
constexpr char kPathSeparators[] = "/";
#endif
constexpr char kBootDllName[] = "BootDll";
} // namespace

PluginLibrary::~PluginLibrary() {
    Unload();
}

bool PluginLibrary::Load(const std::string& path, std::string& error) {
    // Releases an earlier library first, so a failed Load leaves none loaded.
    Unload();
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load plug-in " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC entry = GetProcAddress(module, kBootDllName);
    handle_ = reinterpret_cast<void*>(module);
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error = "cannot load plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }
    void* entry = dlsym(handle_, kBootDllName);
#endif
    if (entry == nullptr) {
        error = "plug-in " + path + " has no BootDll export";
        // The handle is already stored here, so Unload can release a library that lacks the
        // export.
        Unload();
        return false;
    }
    bootDll_ = reinterpret_cast<BootDllFn>(reinterpret_cast<uintptr_t>(entry));
    return true;
}

void PluginLibrary::Unload() {
    if (handle_ == nullptr) {
        return;
    }
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    // Clearing the handle is what makes a second Unload do nothing.
    handle_ = nullptr;
    bootDll_ = nullptr;
}

std::string DefaultPluginPath(const char* argv0) {
    std::string program = argv0 != nullptr ? argv0 : "";
    size_t slash = program.find_last_of(kPathSeparators);
    // "bin/host" gives "bin"; a name without a separator gives the current folder, and "/host"
    // gives an empty folder, so the result starts at the root.
    std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    return folder + "/" + kPluginFile;
}
