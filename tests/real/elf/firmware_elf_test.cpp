// The demo firmware's ELF file as a target: discovery by the plug-in's own
// kernel model finds the kernel the firmware defines, with member offsets,
// sizes and addresses as the compiler made them. The file holds the program
// as it starts: the configuration's tables in flash, the kernel's state in
// RAM still zero.
#include "real/firmware_layout.h"
#include "real/real_fixture.h"

namespace {

// The demo application's tasks, in ID order from 1, and its cyclic handlers.
const char* const kTaskNames[] = {"watchdog_task", "alarm_task",  "sampler_task",  "control_task",
                                  "shell_task",    "logger_task", "command_task",  "console_task",
                                  "blink_task",    "report_task", "checksum_task", "statistics_task",
                                  "idle_task"};
// Taken from the array, so adding a name also raises the count that the tests expect. IDs start at
// 1 and the array at 0, so task `id` has the name kTaskNames[id - 1].
constexpr uint16_t kTasks = sizeof kTaskNames / sizeof kTaskNames[0];
constexpr uint16_t kCyclics = 5;
// An index into the attribute table, where the next entry, 18, is checked as the same queue's
// sending side.
constexpr uint32_t kSampleDtq = 17;
// The ID of "sampler_task", which is kTaskNames[2]; it must follow any change in the order of the
// names.
constexpr uint32_t kSamplerTask = 3;

// Builds a fresh RealWorld on the firmware's ELF file for each test. Discovery isn't part of the
// setup, so a test that uses the layout must call Discover first.
class FirmwareElf : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test meets a null
        // `world`.
        if (kFirmwareElf.empty()) {
            GTEST_SKIP() << "arm-none-eabi-gcc is not installed: the demo firmware was not built";
        }
        RealTargetConfig config;
        config.elf = kFirmwareElf;
        world = std::make_unique<RealWorld>(config);
        // The assertion is fatal and googletest then leaves out the test body, so tests may use
        // `source` unchecked.
        ASSERT_NE(world->source, nullptr) << world->error;
    }
    std::unique_ptr<RealWorld> world;
};

TEST_F(FirmwareElf, DiscoveryFindsTheKernelWithTheCompilersOffsets) {
    ASSERT_TRUE(world->Discover());
    EXPECT_EQ(world->source->Notice(), "");
    const KernelLayout& layout = world->model.layout;

    // The three offset tables are joined in the same order on both sides, TCB, system table,
    // constant table, so one comparison covers them and a failure prints both lists in full.
    std::vector<uint16_t> expected(firmware_layout.tcb, firmware_layout.tcb + kTcbCount);
    expected.insert(expected.end(), firmware_layout.systbl, firmware_layout.systbl + kSysCount);
    expected.insert(expected.end(), firmware_layout.cnstbl, firmware_layout.cnstbl + kCnsCount);
    std::vector<uint16_t> found(layout.tcbOffsets, layout.tcbOffsets + kTcbCount);
    found.insert(found.end(), layout.systblOffsets, layout.systblOffsets + kSysCount);
    found.insert(found.end(), layout.cnstblOffsets, layout.cnstblOffsets + kCnsCount);
    EXPECT_EQ(found, expected);

    EXPECT_EQ(layout.idSize, 2);
    EXPECT_EQ(layout.idMax, 28u);
    EXPECT_EQ(layout.tick, 10u);
    EXPECT_EQ(world->model.KernelVersion(), 0x0300);
    EXPECT_EQ(layout.cnstblAddr, world->Address("_kernel_cnstbl"));
    EXPECT_EQ(layout.systblAddr, world->Address("_kernel_systbl"));
    EXPECT_EQ(layout.stackLimitAddr, world->Address("Image$$CSTACK$$ZI$$Limit"));
    // Needed beside the comparison above, which would also hold if both sides were 0.
    EXPECT_NE(layout.stackLimitAddr, 0u);

    // A table with a name for each kind, so that a wrong count is reported with the kind it
    // belongs to and the remaining kinds are still checked.
    struct Census {
        const char* kind;
        uint16_t count;
        uint16_t expected;
    } census[] = {{"tasks", layout.tskCount, kTasks},
                  {"semaphores", layout.semCount, 2},
                  {"event flags", layout.flgCount, 1},
                  {"data queues", layout.dtqCount, 2},
                  {"mailboxes", layout.mbxCount, 2},
                  {"memory pools", layout.mpfCount, 1},
                  {"cyclic handlers", layout.cycCount, kCyclics}};
    for (const Census& kind : census) {
        EXPECT_EQ(kind.count, kind.expected) << kind.kind;
    }
}

TEST_F(FirmwareElf, SizesComeFromTheDebugInformation) {
    ASSERT_TRUE(world->Discover());
    const KernelLayout& layout = world->model.layout;
    // The control blocks of tasks 1 and 2 lie one TCB apart in _kernel_tcb.
    uint32_t tcbStride = world->Read32(layout.ctrtblAddr + 4 * 2) - world->Read32(layout.ctrtblAddr + 4 * 1);
    // The distance between two neighbouring blocks in the image must equal the size the compiler
    // reported; the stride then serves to check the size of the whole array.
    EXPECT_EQ(tcbStride, firmware_layout.tcbSize);
    // For arrays the expected size is the number of elements times the size of one, for example 13
    // tasks times the TCB stride. The other entries are sizes of single members or of a text.
    struct Size {
        const char* text;
        uint32_t expected;
    } sizes[] = {
        {"sizeof (_kernel_tcb)", kTasks * tcbStride},
        {"sizeof (_kernel_cnstbl.id_max)", 2},
        {"sizeof (_kernel_cnstbl.tick)", 2},
        {"sizeof (_kernel_systbl.systim)", 8},
        {"sizeof (_kernel_ver)", 16},
        {"sizeof (_kernel_sem)", 2u * firmware_layout.semcbSize},
        {"sizeof (_kernel_cyc)", uint32_t{kCyclics} * firmware_layout.cyccbSize},
    };
    for (const Size& size : sizes) {
        // Reset on each pass, so that a failed evaluation can't pass with the value of the
        // expression before it.
        uint32_t value = 0;
        EXPECT_TRUE(world->Evaluate(size.text, value)) << size.text;
        EXPECT_EQ(value, size.expected) << size.text;
    }
    uint32_t value = 0;
    // Unknown names must make the evaluation fail, both for a member of a known symbol and for a
    // symbol itself.
    EXPECT_FALSE(world->Evaluate("sizeof (_kernel_tcb.no_such_member)", value));
    EXPECT_FALSE(world->Evaluate("sizeof (no_such_symbol)", value));
}

TEST_F(FirmwareElf, SymbolAtNamesTheTaskEntriesWithoutTheThumbBit) {
    ASSERT_TRUE(world->Discover());
    const KernelLayout& layout = world->model.layout;
    for (uint32_t id = 1; id <= kTasks; ++id) {
        // Two steps: the table entry gives the address of the task's information block, and the
        // block holds the entry address. Entries are 4 bytes and indexed by ID, so task 3 is read
        // at offset 12.
        uint32_t info = world->Read32(layout.inftblAddr + 4 * id);
        uint32_t entry = world->Read32(info + layout.tskInfoEntryOffset);
        EXPECT_EQ(entry & 1u, 1u) << "a Thumb entry address keeps bit 0 in the firmware";
        // Bit 0 marks Thumb code and isn't part of the address: an entry of 0x1235 is looked up as
        // 0x1234.
        const void* named = world->Services().SymbolAt(entry & ~1u, 0, 8);
        // Fatal, because the next check reads the name through this pointer.
        ASSERT_NE(named, nullptr) << kTaskNames[id - 1];
        EXPECT_STREQ(static_cast<const char*>(RecordPointer(named, symrec::kSymbolNameText)),
                     kTaskNames[id - 1]);
    }
}

TEST_F(FirmwareElf, TheConfigurationIsInFlashAndTheKernelsStateStillZero) {
    ASSERT_TRUE(world->Discover());
    const KernelLayout& layout = world->model.layout;
    // _kernel_version (a constant) points at _kernel_ver.
    EXPECT_EQ(world->Read32(world->Address("_kernel_version")), world->Address("_kernel_ver"));
    // The attribute table has one byte per ID, so the index isn't scaled. The mask keeps the upper
    // four bits, which are compared here, and ignores the lower four.
    EXPECT_EQ(world->Read8(layout.atrtblAddr + kSampleDtq) & 0xF0, 0x70) << "a data queue";
    EXPECT_EQ(world->Read8(layout.atrtblAddr + kSampleDtq + 1) & 0xF0, 0x80) << "its sending side";
    uint32_t samplerInfo = world->Read32(layout.inftblAddr + 4 * kSamplerTask);
    EXPECT_EQ(world->Read32(samplerInfo + layout.tskInfoStackSizeOffset), 512u);
    // The kernel has not started: no task runs, no control block is set.
    EXPECT_EQ(world->Read16(layout.systblAddr + layout.systblOffsets[kSysRun]), 0u);
    // The pointer comes from a configuration table and is already set, while the control block it
    // points to still reads as zero.
    uint32_t samplerTcb = world->Read32(layout.ctrtblAddr + 4 * kSamplerTask);
    EXPECT_EQ(world->Read8(samplerTcb + layout.tcbOffsets[kTcbMsts]), 0u);
    // Zero-initialised data (the task stacks) is mapped and reads 0.
    uint32_t stack = world->Read32(samplerInfo + layout.tskInfoStackOffset);
    // Filled with a nonzero pattern, so that a read that reports success without storing anything
    // fails the zero check.
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(world->Services().ReadMemory(stack, 4, bytes), 1u);
    EXPECT_EQ(Le32(bytes), 0u);
}

TEST_F(FirmwareElf, ReadsOutsideTheSectionsLeaveTheDestinationUntouched) {
    // The pattern shows whether a failed read wrote anything. It is not refilled between the two
    // reads, since the first must leave it intact.
    uint8_t bytes[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(world->Services().ReadMemory(0x10000000, 4, bytes), 0u);
    EXPECT_EQ(Le32(bytes), 0x5A5A5A5Au);
    // A read that starts inside the code section and runs off its end fails whole.
    uint32_t codeEnd = world->Address("_sidata");
    // With 0 here, codeEnd - 2 would wrap to 0xFFFFFFFE, and the read below could fail without
    // testing the section's end.
    ASSERT_NE(codeEnd, 0u);
    // Two of the four bytes lie before the end and two after it. The unchanged pattern shows that
    // the first two weren't copied either.
    EXPECT_EQ(world->Services().ReadMemory(codeEnd - 2, 4, bytes), 0u);
    EXPECT_EQ(Le32(bytes), 0x5A5A5A5Au);
}

} // namespace
