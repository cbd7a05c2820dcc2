/*
 * Keeps the layout texts in a constant table searched linearly by exact, case-sensitive port name.
 * The lookup returns a pointer into that table, so the caller neither frees nor changes the text,
 * and an unknown name gives null for the caller to handle.
 */
#include "context/shipped_layouts.h"

namespace {

struct Shipped {
    const char* name;
    // A std::string rather than a literal, as ShippedLayoutText returns its address.
    std::string text;
};

// Each as its port's header (port.h) lays the context out.
const Shipped kShipped[] = {
    {"cortex-m0", "# ARMv6-M: as the Cortex-M3 port, r8 to r11 moved through r4 to r7\n"
                  "layout cortex-m0\n"
                  "saved r4-r11\n"
                  "frame standard\n"},
    {"cortex-m3", "# ARMv7-M, and ARMv7E-M built without the floating-point unit\n"
                  "layout cortex-m3\n"
                  "saved r4-r11\n"
                  "frame standard\n"},
    {"cortex-m4f", "# ARMv7E-M with the floating-point unit (Cortex-M4F, M7)\n"
                   "layout cortex-m4f\n"
                   "saved r4-r11 exc_return [s16-s31]\n"
                   "frame exc_return\n"},
    {"cortex-m33", "# ARMv8-M Mainline (Cortex-M33, M35P, M55), with the stack limit\n"
                   "layout cortex-m33\n"
                   "saved psplim r4-r11 exc_return [s16-s31]\n"
                   "frame exc_return\n"},
};

} // namespace

const std::string* ShippedLayoutText(const std::string& name) {
    for (const Shipped& shipped : kShipped) {
        if (name == shipped.name) {
            return &shipped.text;
        }
    }
    return nullptr;
}

std::string ShippedLayoutNames() {
    std::string names;
    for (const Shipped& shipped : kShipped) {
        // The separator goes in front of a name once the list holds one, so none trails at the
        // end.
        names += (names.empty() ? "" : ", ") + std::string(shipped.name);
    }
    return names;
}
