// What a dump of a stop holds: the program's writable sections, what the
// views read and the tasks' stacks, never device memory; bytes the target
// refuses left out; the threads for core readers, the running one first.
#include "dump/dump_capture.h"
#include "dump/dump_fixture.h"
#include "dump/program_mark.h"
#include "dump/register_file.h"
#include "simulated/sample_target.h"
#include "support/linked_plugin.h"
#include "target/symbol_records.h"
#include "threads/thread_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFlash = 0x00000000;
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kPeripherals = 0x40000000;

CellView Cell(const std::string& text) {
    CellView cell;
    cell.text = text;
    return cell;
}

// A Tasks pane of the columns the capture reads: ID, Status, Stack Pointer
// (a task's saved context), Stack Size and Stack Base.
struct TaskRow {
    const char* id;
    const char* status;
    const char* pointer;
    const char* size;
    const char* base;
};
PaneSnapshot TasksPane(const std::vector<TaskRow>& rows) {
    PaneSnapshot pane;
    pane.hasTable = true;
    for (const char* title : {"ID", "Status", "Stack Pointer", "Stack Size", "Stack Base"}) {
        pane.columns.push_back({title, 0});
    }
    for (const TaskRow& row : rows) {
        pane.rows.push_back(
            {Cell(row.id), Cell(row.status), Cell(row.pointer), Cell(row.size), Cell(row.base)});
    }
    return pane;
}

ProgramFacts Program(const TargetMemory* file) {
    ProgramFacts facts;
    facts.file = "fw.elf";
    facts.fileMemory = file;
    facts.sections = {{kFlash, 0x1000, false},
                      {kRam, 0x10, true},
                      {kRam + 0x10, 0x100, true},
                      {kPeripherals, 0x400, true}}; // registers declared as a section
    return facts;
}

std::vector<std::pair<uint32_t, uint32_t>> Pairs(const std::vector<AddressRange>& ranges) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const AddressRange& range : ranges) {
        pairs.emplace_back(range.address, range.size);
    }
    return pairs;
}

TEST(DumpPlan, WritableSectionsWhatTheViewsReadAndTheStacksButNoDeviceMemory) {
    StopViews views;
    views.reads = {{0x200, 0x20},        // a constant table in flash
                   {kRam + 0x100, 0x40}, // inside the zeros and past them
                   {0x3FFFFFF0, 0x20},   // up to the peripherals and into them
                   {0xE000ED00, 4}};     // the system control space
    views.tasks =
        TasksPane({{"1", "WAITING", "0x20008100", "512 Bytes", "0x20008000"},
                   {"2", "RUNNING", "", "256 Bytes", "0x20000080"},       // inside a section
                   {"3", "WAITING", "", "104857600 Bytes", "0x20100000"}, // a control block gone bad
                   {"4", "DORMANT", "", "512 Bytes", "0xFFFFFE00"},       // in the system space
                   {"5", "DORMANT", "", "", ""}});
    TargetMemory none;
    EXPECT_EQ(Pairs(PlanDumpMemory(Program(&none), views)),
              (std::vector<std::pair<uint32_t, uint32_t>>{
                  {0x200, 0x20}, {kRam, 0x180}, {0x20008000, 0x200}, {0x3FFFFFF0, 0x10}}));
}

// Memory whose bytes follow from their address, refusing one range.
class PatternMemory : public SimulatedTarget {
public:
    static uint8_t At(uint32_t address) { return static_cast<uint8_t>(address * 13 + (address >> 8)); }
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        uint8_t* bytes = static_cast<uint8_t*>(destination);
        for (uint32_t i = 0; i < length; ++i) {
            if (address + i >= refusedFrom && address + i < refusedTo) {
                return 0;
            }
        }
        for (uint32_t i = 0; i < length; ++i) {
            bytes[i] = At(address + i);
        }
        return 1;
    }
    uint32_t refusedFrom = kRam + 0x100;
    uint32_t refusedTo = kRam + 0x200;
};

TEST(DumpCapture, TheMemoryAsTheTargetGivesItAndTheThreadsRunningFirst) {
    PatternMemory memory;
    TargetMemory file;
    file.Map(kFlash, 0x1000);
    ProgramFacts program = Program(&file);
    program.sections[2].size = 0x1000; // zeros up to kRam + 0x1010
    StopViews views;
    views.reads = {{0x200, 0x20}};
    const uint32_t waitingContext = kRam + 0x300;
    views.tasks = TasksPane({{"1", "WAITING", "0x20000300", "512 Bytes", "0x20000200"},
                             {"2", "RUNNING", "0x20000A00", "512 Bytes", "0x20000800"},
                             {"3", "DORMANT", "", "512 Bytes", "0x20000600"},
                             {"4", "WAITING", "0x20000140", "512 Bytes", "0x20000100"}});
    StopRegisters registers{CortexM3Packet(), CortexM3Description(), 5};
    CoreDump dump;
    CaptureSummary summary;
    std::string error;
    ASSERT_TRUE(CaptureDump(memory, program, registers, views, dump, summary, error)) << error;

    ASSERT_EQ(dump.segments.size(), 3u);
    EXPECT_EQ(dump.segments[0].address, 0x200u);
    EXPECT_FALSE(dump.segments[0].writable) << "inside the program's code and constants";
    EXPECT_EQ(dump.segments[1].address, kRam);
    EXPECT_EQ(dump.segments[1].bytes.size(), 0x100u) << "up to what the target refused";
    EXPECT_EQ(dump.segments[2].address, kRam + 0x200);
    EXPECT_EQ(dump.segments[2].bytes.size(), 0x1010u - 0x200u);
    for (const DumpSegment& segment : dump.segments) {
        for (size_t i = 0; i < segment.bytes.size(); ++i) {
            ASSERT_EQ(segment.bytes[i], PatternMemory::At(segment.address + static_cast<uint32_t>(i)))
                << std::hex << segment.address + i;
        }
    }
    EXPECT_EQ(summary.refused, 0x100u);
    EXPECT_EQ(summary.bytes, 0x20u + 0x100u + 0x1010u - 0x200u);

    EXPECT_EQ(dump.signal, 5u);
    EXPECT_EQ(PacketOf(dump.registers), CortexM3Packet());
    EXPECT_EQ(dump.description.size(), 2u);
    EXPECT_EQ(dump.program.digest, MarkOf(program).digest);
    EXPECT_EQ(dump.program.file, "fw.elf");

    // Task 2 ran: the processor's registers; task 1's come from its saved
    // context; the dormant task has none, and task 4's lies where the target refused.
    ASSERT_EQ(dump.threads.size(), 2u);
    EXPECT_EQ(dump.threads[0].id, 2u);
    EXPECT_EQ(dump.threads[0].registers.value[CoreRegisters::kPc], 0x1200u);
    EXPECT_EQ(dump.threads[1].id, 1u);
    // A program that names no core: the Cortex-M3 port's context, r4..r11,
    // then the frame (r0..r3, r12, lr, pc, xPSR), sp after it.
    uint8_t saved[64];
    memory.ReadMemory(waitingContext, sizeof saved, saved);
    const unsigned order[] = {4,
                              5,
                              6,
                              7,
                              8,
                              9,
                              10,
                              11,
                              0,
                              1,
                              2,
                              3,
                              12,
                              CoreRegisters::kLr,
                              CoreRegisters::kPc,
                              CoreRegisters::kXpsr};
    CoreRegisters expected;
    for (unsigned word = 0; word < 16; ++word) {
        std::memcpy(&expected.value[order[word]], saved + 4 * word, 4);
    }
    expected.value[CoreRegisters::kSp] =
        waitingContext + 64 + ((expected.value[CoreRegisters::kXpsr] & (1u << 9)) != 0 ? 4 : 0);
    EXPECT_EQ(dump.threads[1].registers.value, expected.value);
}

TEST(DumpCapture, WithoutAKernelTheProcessorIsTheOneThread) {
    PatternMemory memory;
    TargetMemory file;
    StopViews views; // no Tasks pane
    StopRegisters registers{CortexM3Packet(), CortexM3Description(), 2};
    CoreDump dump;
    CaptureSummary summary;
    std::string error;
    ASSERT_TRUE(CaptureDump(memory, Program(&file), registers, views, dump, summary, error)) << error;
    ASSERT_EQ(dump.threads.size(), 1u);
    EXPECT_EQ(dump.threads[0].id, ThreadTable::kProcessorThread);
}

TEST(DumpCapture, EveryViewIsRefreshedOnceAndWhatItReadRecorded) {
    SampleTarget sample;
    LinkedPlugin plugin;
    ASSERT_TRUE(plugin.Start(sample.Services(), "STM32F407 (ARM Cortex-M4)"));
    HostSession& session = plugin.Session();
    ASSERT_NE(session.Open("System"), nullptr);
    StopViews views = RefreshEveryView(session);
    EXPECT_EQ(session.Panes().size(), session.Registrations().Views().size()) << "each view open once";
    EXPECT_EQ(session.Panes().size(), 8u);
    ASSERT_TRUE(views.tasks.hasTable);
    EXPECT_EQ(views.tasks.rows.size(), 15u);
    ASSERT_FALSE(views.reads.empty());
    for (const AddressRange& read : views.reads) {
        EXPECT_TRUE(sample.Target().Memory().IsMapped(read.address, read.size)) << std::hex << read.address;
    }
    // The kernel's task control blocks are among them.
    const void* tcb = sample.Services().FindSymbol("_kernel_tcb");
    ASSERT_NE(tcb, nullptr);
    uint32_t tcbAddress = 0;
    std::memcpy(&tcbAddress, static_cast<const uint8_t*>(tcb) + symrec::kSymbolAddress, sizeof tcbAddress);
    EXPECT_TRUE(std::any_of(views.reads.begin(), views.reads.end(), [tcbAddress](const AddressRange& read) {
        return read.address <= tcbAddress && tcbAddress < uint64_t{read.address} + read.size;
    }));
}

} // namespace
