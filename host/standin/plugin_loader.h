// Loads the plug-in library the way a host debugger does: LoadLibraryA and
// GetProcAddress on Windows, dlopen and dlsym elsewhere; finds BootDll by name.
#pragma once

#include <cstdint>
#include <string>

typedef int32_t (*BootDllFn)(uint32_t code, void* pointer);

class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // Loads the library; on failure returns false and describes why in `error`.
    bool Load(const std::string& path, std::string& error);
    // Unloads it (ExitInstance runs); safe to call twice.
    void Unload();

    BootDllFn BootDll() const { return bootDll_; }

private:
    void* handle_ = nullptr;
    BootDllFn bootDll_ = nullptr;
};

// The plug-in file name of this flavor, and its default path beside the program.
std::string DefaultPluginPath(const char* argv0);
