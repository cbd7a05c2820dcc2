// The RAM that a target's memory map names, as a GDB server hands the map
// out in "qXfer:memory-map:read": the <memory type="ram" start=".."
// length=".."/> elements. An element whose numbers do not parse, or that
// reaches past the 32-bit address space, is left out; so is every element
// after the first kMaxRegions.
#pragma once

#include "address_ranges.h"

#include <string>

namespace memory_map {
constexpr unsigned kMaxRegions = 256;
} // namespace memory_map

AddressRanges RamOfMemoryMap(const std::string& xml);
