#include "device_regions.h"

namespace {

constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

constexpr AddressSpan kDeviceRegions[] = {
    {0x40000000, 0x60000000},    // peripherals
    {0xA0000000, 0xE0000000},    // external devices
    {0xE0000000, kAddressSpace}, // the private peripheral bus and the vendor system region
};

} // namespace

AddressRanges OutsideDeviceRegions(uint32_t address, uint64_t size) {
    AddressRanges outside;
    outside.Add(address, size);
    for (const AddressSpan& device : kDeviceRegions) {
        outside.Remove(device.start, device.Size());
    }
    return outside;
}
