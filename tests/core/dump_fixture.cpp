#include "dump_fixture.h"

#include "register_file.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr uint32_t kSp = 0x20000F00;
constexpr uint32_t kLr = 0x0000120F;
constexpr uint32_t kPc = 0x00001200;
constexpr uint32_t kXpsr = 0x61000003;
constexpr uint32_t kRegisterStep = 0x11111111;

std::string LeHex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF,
                  value >> 24);
    return text;
}

} // namespace

std::vector<DescriptionDocument> CortexM3Description() {
    std::string profile = "<?xml version=\"1.0\"?>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    for (int r = 0; r <= 12; ++r) {
        profile += "  <reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\"/>\n";
    }
    profile += "  <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n  <reg name=\"lr\" bitsize=\"32\"/>\n"
               "  <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
               "  <reg name=\"xpsr\" bitsize=\"32\" regnum=\"25\"/>\n</feature>\n";
    return {{"target.xml", "<target><architecture>arm</architecture>"
                           "<xi:include href=\"arm-m-profile.xml\"/></target>"},
            {"arm-m-profile.xml", profile}};
}

std::string CortexM3Packet() {
    std::string packet;
    for (uint32_t r = 0; r <= 12; ++r) {
        packet += LeHex(kRegisterStep * r);
    }
    return packet + LeHex(kSp) + LeHex(kLr) + LeHex(kPc) + LeHex(kXpsr);
}

CoreDump SampleDump() {
    CoreDump dump;
    std::vector<uint8_t> ram(64);
    for (size_t i = 0; i < ram.size(); ++i) {
        ram[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    dump.segments.push_back({0x00001000, {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02}, false}); // an odd size
    dump.segments.push_back({0x20000000, ram, true});
    dump.signal = 5;
    dump.description = CortexM3Description();
    dump.registers = RegistersFromPacket(LayoutOf(dump.description), CortexM3Packet());
    dump.registers.push_back({"fpscr", 26, 4, std::nullopt}); // the target had none
    dump.program = {0x0123456789ABCDEFull, "build/fw.elf"};
    CoreOf(dump.registers, dump.threads.emplace_back().registers);
    dump.threads.front().id = 7;
    dump.threads.push_back({3, {}});
    dump.threads.back().registers.value[CoreRegisters::kPc] = 0x1172;
    return dump;
}

std::string WriteTemporary(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(file);
    return bytes;
}

OpenedDump OpenDump(const CoreDump& dump, const std::string& name) {
    OpenedDump opened;
    opened.source = OpenCoreTarget(kFixtureElf, WriteTemporary(name, EncodeCoreDump(dump)), opened.error);
    return opened;
}

LoadedProgram::LoadedProgram(const std::string& path) {
    ok = LoadElfProgram(path, target, info, error);
}
