#include "memory_map.h"

#include "xml_tags.h"

#include <cstdlib>

namespace {

constexpr char kMemory[] = "memory";
constexpr char kRam[] = "ram";
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// A number in C notation, as GDB reads the map: decimal, hex after "0x", octal after "0".
bool Number(const std::string* text, uint64_t& value) {
    if (text == nullptr || text->empty() || text->size() > 2 + 16) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoull(text->c_str(), &end, 0);
    return *end == '\0' && (*text)[0] != '-' && (*text)[0] != '+';
}

} // namespace

AddressRanges RamOfMemoryMap(const std::string& xml) {
    AddressRanges ram;
    unsigned regions = 0;
    for (const XmlTag& tag : XmlStartTags(xml)) {
        if (tag.name != kMemory || regions >= memory_map::kMaxRegions) {
            continue;
        }
        ++regions;
        const std::string* type = tag.Attribute("type");
        uint64_t start = 0;
        uint64_t length = 0;
        if (type == nullptr || *type != kRam || !Number(tag.Attribute("start"), start) ||
            !Number(tag.Attribute("length"), length) || start >= kAddressSpace ||
            length > kAddressSpace - start) {
            continue;
        }
        ram.Add(static_cast<uint32_t>(start), length);
    }
    return ram;
}
