#include "loaded_plugin.h"

#include <cstdio>
#include <dlfcn.h>

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", value);
    return text;
}

RowTexts Dashes(size_t columns) {
    return RowTexts(columns, "-");
}

bool LoadedPlugin::StillMapped() {
    void* handle = dlopen(CORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}
