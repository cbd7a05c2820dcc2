// The host views on firmware running on QEMU: stack peaks on the demo
// firmware over many stops; on the stack lab, the peak of a task the test
// drives to a depth (growing by the frame size the ELF's call frame
// information gives), an overrun flagged at the first stop after it with the
// stack below it named, and three tasks queued on one semaphore listed as
// the kernel's own queue reads over the same connection.
#include "firmware_layout.h"
#include "host_views.h"
#include "qemu_emulator.h"
#include "real_fixture.h"
#include "support/linked_plugin.h"

#include "panes/pane_cells.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

const std::string kStackLabElf = CORVANE_STACK_LAB_ELF;
constexpr char kDevice[] = "LM3S6965 (ARM Cortex-M3)";
constexpr unsigned kRunMs = 60;
constexpr unsigned kStackPointerRegister = 13;
const char* const kWaiterPanes[] = {"Tasks",      "Semaphore", "Event Flag",
                                    "Data Queue", "MailBox",   "Memory Pool"};

// The plug-in's panes a host view needs and the host views over them.
class ViewsRig {
public:
    bool Start(TargetServices& services, const SymbolTable* symbols) {
        services_ = &services;
        symbols_ = symbols;
        if (!plugin_.Start(services, kDevice)) {
            return false;
        }
        for (const char* title : kWaiterPanes) {
            panes_[title] = plugin_.Session().Open(title);
        }
        return true;
    }
    // Refreshes the panes (the target stopped) and makes a host view of them.
    HostViewResult Refresh(const char* view) {
        plugin_.Session().TargetStop();
        snapshots_.clear();
        for (auto& entry : panes_) {
            snapshots_[entry.first] = plugin_.Session().Snapshot(*entry.second);
        }
        PaneLookup lookup = [this](const std::string& title) -> const PaneSnapshot* {
            auto found = snapshots_.find(title);
            return found == snapshots_.end() ? nullptr : &found->second;
        };
        return views_.Refresh(*FindHostView(view), lookup, *services_, symbols_);
    }
    const PaneSnapshot& Pane(const std::string& title) { return snapshots_.at(title); }

private:
    LinkedPlugin plugin_;
    TargetServices* services_ = nullptr;
    const SymbolTable* symbols_ = nullptr;
    std::map<std::string, HostPane*> panes_;
    std::map<std::string, PaneSnapshot> snapshots_;
    HostViews views_{HostViewOptions{}};
};

std::string Cell(const PaneSnapshot& pane, size_t row, const std::string& title) {
    return TextAt(pane.rows.at(row), ColumnOf(pane, title));
}

// The row of task `id` in a pane whose first column is the task ID.
size_t RowOf(const PaneSnapshot& pane, uint32_t id) {
    for (size_t row = 0; row < pane.rows.size(); ++row) {
        if (Cell(pane, row, "ID") == std::to_string(id)) {
            return row;
        }
    }
    ADD_FAILURE() << "no task " << id;
    return 0;
}

uint32_t Bytes(const std::string& text) {
    return ParseLeadingDecimal(text).value_or(0);
}

// The most a function's call frame information puts its frame at: its
// frame's size, from .debug_frame.
uint32_t FrameSize(const std::string& path, const std::string& function) {
    elf_version(EV_CURRENT);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    Dwarf* dwarf = dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
    Dwarf_CFI* cfi = dwarf != nullptr ? dwarf_getcfi(dwarf) : nullptr;
    GElf_Sym symbol{};
    bool found = false;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr && !found;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB || data == nullptr) {
            continue;
        }
        for (size_t i = 0; i < header.sh_size / header.sh_entsize && !found; ++i) {
            const char* name = gelf_getsym(data, static_cast<int>(i), &symbol) != nullptr
                                   ? elf_strptr(elf, header.sh_link, symbol.st_name)
                                   : nullptr;
            found = name != nullptr && function == name && GELF_ST_TYPE(symbol.st_info) == STT_FUNC;
        }
    }
    uint32_t most = 0;
    GElf_Addr start = symbol.st_value & ~GElf_Addr{1};
    for (GElf_Addr pc = start; found && cfi != nullptr && pc < start + symbol.st_size; pc += 2) {
        Dwarf_Frame* frame = nullptr;
        Dwarf_Op* ops = nullptr;
        size_t count = 0;
        if (dwarf_cfi_addrframe(cfi, pc, &frame) == 0 && dwarf_frame_cfa(frame, &ops, &count) == 0 &&
            count == 1) {
            bool bySp = (ops[0].atom == DW_OP_bregx && ops[0].number == kStackPointerRegister) ||
                        ops[0].atom == DW_OP_breg0 + kStackPointerRegister;
            uint64_t offset = ops[0].atom == DW_OP_bregx ? ops[0].number2 : ops[0].number;
            most = bySp ? std::max(most, static_cast<uint32_t>(offset)) : most;
        }
        free(frame);
    }
    dwarf_end(dwarf);
    elf_end(elf);
    close(fd);
    return most;
}

// The demo firmware: over stops in thread mode, every peak is at least the
// stack's use and never shrinks.
TEST(DemoFirmwareStacks, EveryPeakIsAtLeastTheUseAndNeverShrinks) {
    SKIP_WITHOUT_QEMU();
    Emulator emulator(kFirmwareElf);
    ASSERT_TRUE(emulator.Started());
    std::string error;
    std::unique_ptr<TargetSource> source = emulator.Connect(kRunMs, error);
    ASSERT_NE(source, nullptr) << error;
    ViewsRig rig;
    ASSERT_TRUE(rig.Start(source->Services(), source->Symbols()));
    constexpr unsigned kStops = 20;
    std::map<uint32_t, uint32_t> last; // peak by task, at the last stop it was not dormant
    unsigned checked = 0;
    for (unsigned stop = 1; stop <= kStops; ++stop) {
        ASSERT_TRUE(source->NextStop(stop, error)) << error;
        HostViewResult stacks = rig.Refresh("Stacks");
        ASSERT_TRUE(stacks.pane.hasTable);
        EXPECT_TRUE(stacks.newOverflows.empty()) << stacks.newOverflows.front();
        for (size_t row = 0; row < stacks.pane.rows.size(); ++row) {
            uint32_t id = ParseDecimal(Cell(stacks.pane, row, "ID")).value_or(0);
            const PaneSnapshot& tasks = rig.Pane("Tasks");
            std::string status = Cell(tasks, RowOf(tasks, id), "Status");
            std::string peak = Cell(stacks.pane, row, "Stack Peak");
            // A task that exits and is started again has its stack filled again.
            if (status == "DORMANT") {
                last.erase(id);
                continue;
            }
            ASSERT_NE(peak.find(" Bytes ("), std::string::npos) << "task " << id << ": " << peak;
            std::string used = Cell(stacks.pane, row, "Stack Used");
            if (!used.empty()) { // a running task stopped in a handler shows no use of its own
                EXPECT_GE(Bytes(peak), Bytes(used)) << "task " << id << " at stop " << stop;
            }
            if (last.count(id) != 0) {
                EXPECT_GE(Bytes(peak), last[id]) << "task " << id << " at stop " << stop;
            }
            last[id] = Bytes(peak);
            ++checked;
        }
    }
    EXPECT_GT(checked, kStops * 10) << "most tasks at most stops";
}

class StackLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (kQemu.empty() || kStackLabElf.empty()) {
            GTEST_SKIP() << "qemu-system-arm or arm-none-eabi-gcc is not installed";
        }
        emulator = std::make_unique<Emulator>(kStackLabElf);
        ASSERT_TRUE(emulator->Started());
        std::string error;
        target = emulator->ConnectLive(error);
        ASSERT_NE(target, nullptr) << error;
        ASSERT_TRUE(rig.Start(*target, &target->Symbols()));
        ASSERT_TRUE(target->Symbols().AddressOf("lab_depth", depth));
        ASSERT_TRUE(target->Symbols().AddressOf("lab_depth_reached", reached));
        ASSERT_TRUE(target->Symbols().AddressOf("lab_overrun", overrun));
        ASSERT_TRUE(target->Symbols().AddressOf("lab_overruns", overruns));
        Run(); // the tasks start
    }
    void Run() {
        std::string error;
        ASSERT_TRUE(target->Step(kRunMs, error)) << error;
    }
    // Runs until the word at `address` reads `value`.
    void RunUntil(uint32_t address, uint32_t value) {
        constexpr unsigned kMostRuns = 50;
        for (unsigned run = 0; run < kMostRuns && Read32(address) != value; ++run) {
            Run();
        }
        ASSERT_EQ(Read32(address), value);
    }
    uint32_t Read32(uint32_t address) {
        uint8_t bytes[4] = {};
        target->ReadMemory(address, sizeof bytes, bytes);
        return Le32(bytes);
    }
    // A write over the same connection, as a debugger's "set var" sends it.
    void Write32(uint32_t address, uint32_t value) {
        char request[40];
        std::snprintf(request, sizeof request, "M%x,4:%02x%02x%02x%02x", address, value & 0xFF,
                      value >> 8 & 0xFF, value >> 16 & 0xFF, value >> 24);
        RspEndpoint& link = target->Remote().Link();
        std::string error;
        std::string reply;
        ASSERT_TRUE(link.Send(request, error)) << error;
        ASSERT_TRUE(link.ReceivePacket(link.ReplyDeadline(), reply, error)) << error;
        ASSERT_EQ(reply, "OK");
    }

    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<LiveTarget> target;
    ViewsRig rig;
    uint32_t depth = 0, reached = 0, overrun = 0, overruns = 0;
};

constexpr uint32_t kDepthTask = 1;
constexpr uint32_t kOverrunTask = 3;

TEST_F(StackLab, APeakIsTheDeepestPointTheTaskWasDrivenToAndGrowsByItsFrames) {
    uint32_t frame = FrameSize(kStackLabElf, "descend");
    ASSERT_GT(frame, 0u) << "descend's frame in the call frame information";
    std::map<uint32_t, uint32_t> peaks;
    for (uint32_t levels : {4u, 12u}) {
        Write32(depth, levels);
        RunUntil(reached, levels);
        HostViewResult stacks = rig.Refresh("Stacks");
        size_t row = RowOf(stacks.pane, kDepthTask);
        peaks[levels] = Bytes(Cell(stacks.pane, row, "Stack Peak"));
        // It waits at its deepest point: its saved context is the lowest its stack has been.
        EXPECT_EQ(peaks[levels], Bytes(Cell(stacks.pane, row, "Stack Used"))) << levels << " levels";
    }
    EXPECT_EQ(peaks[12] - peaks[4], 8 * frame) << "8 levels more of " << frame << " bytes";

    Write32(depth, 2);
    RunUntil(reached, 2);
    HostViewResult higher = rig.Refresh("Stacks");
    size_t row = RowOf(higher.pane, kDepthTask);
    EXPECT_EQ(Bytes(Cell(higher.pane, row, "Stack Peak")), peaks[12]) << "the peak stays";
    EXPECT_LT(Bytes(Cell(higher.pane, row, "Stack Used")), peaks[12]);
}

TEST_F(StackLab, AnOverrunIsFlaggedAtTheFirstStopAfterItWithTheStackBelowNamed) {
    HostViewResult before = rig.Refresh("Stacks");
    EXPECT_TRUE(before.newOverflows.empty());
    EXPECT_EQ(Cell(before.pane, RowOf(before.pane, kOverrunTask), "Overflow"), "");

    Write32(overrun, 1);
    RunUntil(overruns, 1);
    HostViewResult after = rig.Refresh("Stacks");
    const std::string expected = "STACK OVERFLOW: fill gone at the base; below: stack of task 2 (spare_task)";
    EXPECT_EQ(Cell(after.pane, RowOf(after.pane, kOverrunTask), "Overflow"), expected);
    EXPECT_EQ(after.newOverflows, (std::vector<std::string>{"task 3 (overrun_task): " + expected}));

    Run();
    HostViewResult later = rig.Refresh("Stacks");
    EXPECT_TRUE(later.newOverflows.empty()) << "told once";
    EXPECT_EQ(Cell(later.pane, RowOf(later.pane, kOverrunTask), "Overflow"), expected);
}

TEST_F(StackLab, ThreeTasksOnOneSemaphoreAreListedAsTheKernelQueuesThem) {
    HostViewResult waiters = rig.Refresh("Waiters");
    const PaneSnapshot& semaphores = rig.Pane("Semaphore");
    ASSERT_EQ(semaphores.rows.size(), 1u);
    uint32_t semaphore = ParseDecimal(Cell(semaphores, 0, "ID")).value_or(0);

    // The kernel's queue, read over the same connection.
    uint32_t cnstbl = 0;
    ASSERT_TRUE(target->Symbols().AddressOf("_kernel_cnstbl", cnstbl));
    uint32_t waique = Read32(cnstbl + firmware_layout.cnstbl[kCnsWaique]);
    uint32_t ctrtbl = Read32(cnstbl + firmware_layout.cnstbl[kCnsCtrtbl]);
    std::vector<std::string> queue;
    for (uint32_t task = Read32(waique + semaphore * firmware_layout.waiqueSize) & 0xFFFF;
         task != semaphore && queue.size() < 8;
         task = Read32(Read32(ctrtbl + 4 * task) + firmware_layout.tcb[kTcbNid]) & 0xFFFF) {
        queue.push_back(std::to_string(task));
    }
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_NE(queue, (std::vector<std::string>{"4", "5", "6"})) << "not in ID order: in the order they came";

    std::vector<std::string> listed;
    for (size_t row = 0; row < waiters.pane.rows.size(); ++row) {
        if (Cell(waiters.pane, row, "Object") == "SEM ID:" + std::to_string(semaphore)) {
            EXPECT_EQ(Cell(waiters.pane, row, "Position"), std::to_string(listed.size() + 1));
            EXPECT_EQ(Cell(waiters.pane, row, "Note"), "");
            listed.push_back(Cell(waiters.pane, row, "Task ID"));
        }
    }
    EXPECT_EQ(listed, queue);
}

} // namespace
