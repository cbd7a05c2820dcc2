// The context layouts of the demo kernel's own ports (firmware/port/), in the
// text form of context_layout.h, by the port's name.
#pragma once

#include <string>

// The text of a port's layout, or null when no port has that name.
const std::string* ShippedLayoutText(const std::string& name);
// "cortex-m0, cortex-m3, ...", for messages.
std::string ShippedLayoutNames();
