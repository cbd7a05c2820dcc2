// The RAM of a target's memory map, from the maps servers send and from
// maps no server should send.
#include "memory_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses the map and writes its RAM as hexadecimal "start-end" pairs, the end exclusive. Text that
// yields no RAM gives "", which is what the malformed cases expect, so a parser that took half a
// region would show up here.
std::string Ram(const std::string& xml) {
    std::string text;
    RamOfMemoryMap(xml).ForEach([&text](const AddressSpan& range) {
        char piece[48];
        // Nine digits for the end, since a region up to the top ends at 100000000, one digit more
        // than a start can have.
        std::snprintf(piece, sizeof piece, "%s%08X-%09llX", text.empty() ? "" : " ", range.start,
                      static_cast<unsigned long long>(range.end));
        text += piece;
    });
    return text;
}

// Numbers may be hexadecimal or decimal and quotes single or double: 537001984 is 0x20020000. A
// region that passes the top by one byte, 0xFFFFFF00 + 0x101, is dropped whole, not clipped.
TEST(MemoryMap, TheRamRegionsAreTakenAndEverythingElseIsLeftOut) {
    const std::string header = "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map SYSTEM \"memory-map.dtd\">\n";
    struct Case {
        const char* what;
        std::string xml;
        const char* expected;
    } cases[] = {
        {"a probe's map",
         header + "<memory-map><memory type=\"flash\" start=\"0x0\" length=\"0x40000\">"
                  "<property name=\"blocksize\">0x400</property></memory>"
                  "<memory type=\"ram\" start=\"0x20000000\" length=\"0x10000\"/>"
                  "<memory type='ram' start='537001984' length='0x1000'/></memory-map>",
         "20000000-020010000 20020000-020021000"},
        {"rom and flash are no RAM", "<memory type=\"rom\" start=\"0x0\" length=\"0x100\"/>", ""},
        {"a comment", "<!-- <memory type=\"ram\" start=\"0x0\" length=\"0x100\"/> -->", ""},
        {"no length", "<memory type=\"ram\" start=\"0x0\"/>", ""},
        {"not a number", "<memory type=\"ram\" start=\"0x2000zz\" length=\"0x10\"/>", ""},
        {"negative", "<memory type=\"ram\" start=\"-1\" length=\"0x10\"/>", ""},
        {"past the address space", "<memory type=\"ram\" start=\"0xFFFFFF00\" length=\"0x101\"/>", ""},
        {"up to its top", "<memory type=\"ram\" start=\"0xFFFFFF00\" length=\"0x100\"/>",
         "FFFFFF00-100000000"},
        {"cut off", "<memory type=\"ram\" start=\"0x20000000\" length=\"0x1", ""},
        {"garbage", std::string("\0<<memory>>\"'", 13), ""},
    };
    // The garbage case is built with an explicit length of 13, because its leading null byte would
    // otherwise end the string at once.
    for (const Case& c : cases) {
        EXPECT_EQ(Ram(c.xml), c.expected) << c.what;
    }
}

TEST(MemoryMap, AtMostSoManyRegionsAreRead) {
    std::string xml;
    // The bound is inclusive, so the map holds one region more than the limit.
    for (unsigned i = 0; i <= memory_map::kMaxRegions; ++i) {
        // Regions of 0x10 bytes start 0x100 apart. If they touched, the set would merge them and
        // the count below would no longer be the number of regions.
        xml += "<memory type=\"ram\" start=\"" + std::to_string(0x20000000u + 0x100u * i) +
               "\" length=\"0x10\"/>";
    }
    unsigned regions = 0;
    RamOfMemoryMap(xml).ForEach([&regions](const AddressSpan&) { ++regions; });
    EXPECT_EQ(regions, memory_map::kMaxRegions);
}

} // namespace
