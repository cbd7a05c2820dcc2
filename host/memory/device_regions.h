// The regions of the Cortex-M memory map (ARMv6-M, ARMv7-M and ARMv8-M alike)
// whose addresses are devices: reading one may change it (a receive register
// gives its next byte), so nothing there is ever read but as asked.
#pragma once

#include "address_ranges.h"

// [address, address + size) without the parts of it in a device region.
AddressRanges OutsideDeviceRegions(uint32_t address, uint64_t size);
