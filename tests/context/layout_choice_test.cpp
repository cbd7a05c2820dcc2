// Which port's layout a target's core calls for: from the build attributes
// of every board's firmware (as the cross compiler wrote them), from hand-made
// attributes of the builds the boards do not cover, from a target
// description's features; and attribute sections that are not in the format.
#include "base/byte_fields.h"
#include "context/build_attributes.h"
#include "context/layout_choice.h"
#include "real/elf_program.h"
#include "real/qemu/qemu_boards.h"
#include "target/program_target.h"

#include <gtest/gtest.h>

namespace {

// An "aeabi" attribute section whose file attributes are `attributes`
// (tag and value bytes, ULEB128 already).
std::string Section(const std::string& attributes) {
    auto word = [](uint32_t value) {
        ByteWriter bytes;
        bytes.U32(value);
        return std::string(bytes.Data().begin(), bytes.Data().end());
    };
    std::string file = "\x01" + word(static_cast<uint32_t>(5 + attributes.size())) + attributes;
    std::string vendor("aeabi\0", 6);
    return "A" + word(static_cast<uint32_t>(4 + vendor.size() + file.size())) + vendor + file;
}

TEST(LayoutChoice, EveryBoardsFirmwareCallsForItsPortsLayout) {
    for (const QemuBoard& board : QemuBoards()) {
        SCOPED_TRACE(board.machine);
        if (board.elf.empty()) {
            GTEST_SKIP() << "arm-none-eabi-gcc is not installed";
        }
        ProgramTarget target;
        ElfProgramInfo info;
        std::string error;
        ASSERT_TRUE(LoadElfProgram(board.elf, target, info, error)) << error;
        std::optional<BuildTarget> build = ReadBuildAttributes(info.facts.buildAttributes);
        ASSERT_TRUE(build);
        EXPECT_EQ(build->profile, BuildTarget::kMicrocontroller);
        EXPECT_EQ(build->fpArch != 0, board.fpu);
        EXPECT_EQ(LayoutForBuild(*build), board.layout);
    }
}

TEST(LayoutChoice, TheCoreAndItsFloatingPointUnitChooseThePort) {
    // Tag_CPU_arch (6), Tag_CPU_arch_profile (7), Tag_FP_arch (10), with a
    // name (5) and a compatibility (32) the reader must step over.
    const std::string profileM = "\x07M";
    struct Case {
        std::string attributes;
        const char* layout;
    } cases[] = {
        {std::string("\x05") + "Cortex-M7" + '\0' + "\x06\x0D" + profileM + "\x0A\x05", "cortex-m4f"},
        {"\x06\x0D" + profileM, "cortex-m3"}, // a Cortex-M4 built without its unit
        {"\x06\x0A" + profileM, "cortex-m3"},
        {"\x06\x0A\x07\x41", ""}, // ARMv7-A
        {"\x06\x0B" + profileM, "cortex-m0"},
        {"\x06\x10" + profileM, "cortex-m0"},  // ARMv8-M Baseline (Cortex-M23)
        {"\x06\x11" + profileM, "cortex-m33"}, // without the unit as with it
        {std::string("\x20\x01") + "gnu" + '\0' + "\x06\x15" + profileM + "\x0A\x07", "cortex-m33"},
        {"\x06\x0E", ""}, // ARMv8-A
    };
    for (const Case& c : cases) {
        std::optional<BuildTarget> build = ReadBuildAttributes(Section(c.attributes));
        ASSERT_TRUE(build) << c.layout;
        EXPECT_EQ(LayoutForBuild(*build), c.layout) << "arch " << build->arch;
    }
}

TEST(LayoutChoice, AnAttributeSectionOutOfFormatTellsNothing) {
    std::string good = Section("\x06\x0D\x07M");
    ASSERT_TRUE(ReadBuildAttributes(good));
    std::string unterminated = Section(std::string("\x05") + "Cortex-M4");
    std::string longLength = good;
    longLength[1] = '\x7F';
    std::string shortSubsection = good;
    shortSubsection[11] = '\x02';
    std::string otherVendor = good;
    otherVendor[5] = 'x';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another format version", "B" + good.substr(1)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a length past the section", longLength},
        {"a subsection shorter than its header", shortSubsection},
        {"a string without its end", unterminated},
        {"another vendor's attributes only", otherVendor},
        {"no architecture", Section("\x0A\x05")},
        {"a number that does not end", Section("\x06\x8D\x80\x80\x80\x80\x80")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadBuildAttributes(c.bytes)) << c.what;
    }
}

TEST(LayoutChoice, ATargetDescriptionsFeaturesChooseWhenTheBuildDoesNotSay) {
    const std::string m = "org.gnu.gdb.arm.m-profile";
    const std::string vfp = "org.gnu.gdb.arm.vfp";
    struct Case {
        std::vector<std::string> features;
        const char* layout;
    } cases[] = {
        {{m}, "cortex-m3"},
        {{m, vfp, "org.qemu.gdb.arm.sys.regs"}, "cortex-m4f"},
        {{m, vfp, "org.gnu.gdb.arm.m-profile-mve"}, "cortex-m4f"},
        {{m, "org.gnu.gdb.arm.secext"}, "cortex-m33"},
        {{"org.gnu.gdb.arm.core", vfp}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayoutForFeatures(c.features), c.layout) << c.features.size() << " features";
    }
}

} // namespace
