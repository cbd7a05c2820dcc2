// A dump's registers from the target's 'g' packet, laid out by its target
// description (or the debugger's ARM layout without one), and back into the
// packets a debugger asks for; the core registers a backtrace needs.
#include "dump_fixture.h"
#include "register_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<std::string> Names(const std::vector<DumpRegister>& registers) {
    std::vector<std::string> names;
    for (const DumpRegister& reg : registers) {
        names.push_back(reg.name + "/" + std::to_string(reg.number) + (reg.value ? "" : "?"));
    }
    return names;
}

std::vector<std::string> SlotNames(const RegisterLayout& layout) {
    std::vector<std::string> names;
    for (const RegisterSlot& slot : layout.Slots()) {
        names.push_back(slot.name);
    }
    return names;
}

TEST(RegisterFile, TheDescribedRegistersInPacketOrderAndBack) {
    std::string packet = CortexM3Packet();
    std::vector<DumpRegister> registers = RegistersFromPacket(LayoutOf(CortexM3Description()), packet);
    EXPECT_EQ(Names(registers), (std::vector<std::string>{"r0/0", "r1/1", "r2/2", "r3/3", "r4/4", "r5/5",
                                                          "r6/6", "r7/7", "r8/8", "r9/9", "r10/10", "r11/11",
                                                          "r12/12", "sp/13", "lr/14", "pc/15", "xpsr/25"}));
    EXPECT_EQ(PacketOf(registers), packet);
    EXPECT_EQ(RegisterReply(registers, 25), std::optional<std::string>("03000061"));
    EXPECT_EQ(RegisterReply(registers, 3), std::optional<std::string>("33333333"));
    EXPECT_EQ(RegisterReply(registers, 16), std::nullopt) << "no register 16 in this description";
    CoreRegisters core;
    ASSERT_TRUE(CoreOf(registers, core));
    EXPECT_EQ(core.value[7], 0x77777777u);
    EXPECT_EQ(core.value[CoreRegisters::kSp], 0x20000F00u);
    EXPECT_EQ(core.value[CoreRegisters::kLr], 0x0000120Fu);
    EXPECT_EQ(core.value[CoreRegisters::kPc], 0x00001200u);
    EXPECT_EQ(core.value[CoreRegisters::kXpsr], 0x61000003u);
}

TEST(RegisterFile, WhatThePacketDoesNotHoldHasNoValue) {
    const RegisterLayout layout = LayoutOf(CortexM3Description());
    const std::string full = CortexM3Packet();
    const size_t spAt = 13 * 8;
    struct Case {
        const char* what;
        std::string packet;
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        {"sp unavailable", full.substr(0, spAt) + "xxxxxxxx" + full.substr(spAt + 8), {"sp"}},
        {"a byte of pc unavailable", full.substr(0, spAt + 16) + "00x01200" + full.substr(spAt + 24), {"pc"}},
        {"cut before xpsr", full.substr(0, full.size() - 8), {"xpsr"}},
        {"cut inside pc", full.substr(0, spAt + 20), {"pc", "xpsr"}},
        {"empty", "", SlotNames(layout)},
    };
    for (const Case& c : cases) {
        std::vector<DumpRegister> registers = RegistersFromPacket(layout, c.packet);
        ASSERT_EQ(registers.size(), layout.Slots().size()) << c.what;
        std::vector<std::string> unknown;
        for (const DumpRegister& reg : registers) {
            if (!reg.value) {
                unknown.push_back(reg.name);
            }
        }
        EXPECT_EQ(unknown, c.unknown) << c.what;
        std::string back = PacketOf(registers);
        EXPECT_EQ(back.size(), full.size()) << c.what << ": every register in the reply, 'x' where unknown";
        CoreRegisters core;
        bool hasCore = CoreOf(registers, core);
        EXPECT_EQ(hasCore, std::find(unknown.begin(), unknown.end(), "sp") == unknown.end() &&
                               std::find(unknown.begin(), unknown.end(), "pc") == unknown.end())
            << c.what;
    }
}

TEST(RegisterFile, WithoutADescriptionTheDebuggersArmLayout) {
    RegisterLayout legacy = LayoutOf({});
    std::string packet;
    for (const RegisterSlot& slot : legacy.Slots()) {
        packet += std::string(2 * slot.bytes, slot.name == "cpsr" ? '6' : '0');
    }
    std::vector<DumpRegister> registers = RegistersFromPacket(legacy, packet);
    ASSERT_EQ(registers.size(), 26u);
    EXPECT_EQ(registers[16].name, "f0");
    EXPECT_EQ(registers[16].bytes, 12u);
    EXPECT_EQ(registers.back().name, "cpsr");
    EXPECT_EQ(registers.back().number, 25u);
    CoreRegisters core;
    ASSERT_TRUE(CoreOf(registers, core));
    EXPECT_EQ(core.value[CoreRegisters::kXpsr], 0x66666666u) << "cpsr is the core's status register";
    EXPECT_EQ(PacketOf(registers), packet);
}

} // namespace
