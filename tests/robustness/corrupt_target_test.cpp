// Corrupt, half-initialised or oversized kernels: each case builds a small
// kernel image, corrupts it, opens views on it through the host, delivers two
// target stops and checks what the panes show. The plug-in must neither crash
// nor hang nor read or write out of bounds on any of them.
#include "plugin_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kernel_image::kAttrSemaphore;

// Nothing of the kernel image lives here.
constexpr uint32_t kUnmapped = 0x70000000;
// A zeroed region that can hold an attribute table for every 16-bit ID and
// the one beyond.
constexpr uint32_t kFarTable = 0x60000000;
constexpr uint32_t kFarTableSize = 0x20000;
constexpr uint32_t kHighestObjectId = 0xFFFF;
constexpr uint32_t kWord = 4;
// Cell texts are cut to this many characters.
constexpr size_t kCellTextChars = 299;
constexpr size_t kLongName = 5000;
// The main stack word the image stores below its stack limit.
constexpr uint32_t kMainStackDepth = 0x60;
constexpr int kNoTable = -1;

KernelImageConfig Config(unsigned idSize, uint32_t maxId) {
    KernelImageConfig config;
    config.idSize = idSize;
    config.maxId = maxId;
    return config;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", value);
    return text;
}

uint32_t ConfigWordAddress(PluginWorld& world, const char* member) {
    return world.Image().CnstblAddress() + world.Image().MemberOffset("_kernel_cnstbl", member);
}

void PointTableAt(PluginWorld& world, const char* member, uint32_t address) {
    world.Target().Memory().WriteU32(ConfigWordAddress(world, member), address);
}

void SetControlEntry(PluginWorld& world, uint32_t id, uint32_t address) {
    world.Target().Memory().WriteU32(world.Image().ControlTable() + kWord * id, address);
}

void SetInfoEntry(PluginWorld& world, uint32_t id, uint32_t address) {
    world.Target().Memory().WriteU32(world.Image().InfoTable() + kWord * id, address);
}

uint8_t AttributeByte(PluginWorld& world, uint32_t offset) {
    return static_cast<uint8_t>(world.Target().Memory().ReadLe(world.Image().AttributeTable() + offset, 1));
}

// Task 1 "MainTask" (256-byte stack, 64 bytes used), semaphore 2 (count 3,
// initial 1, maximum 5), cyclic handler 3 "TickHandler" (running).
void SmallKernel(KernelImage& image) {
    TaskSpec task = ReadyTask("MainTask");
    task.stackSize = 0x100;
    task.stackUsed = 0x40;
    image.AddTask(task);
    image.AddSemaphore(3, 1, 5);
    image.AddCyclicHandler("TickHandler", true, 10);
}

struct Cell {
    const char* view;
    unsigned row;
    const char* column;
    std::string text;
};

struct RowCount {
    const char* view;
    int rows; // kNoTable: the pane shows no table
};

struct CorruptCase {
    const char* name;
    KernelImageConfig config;
    std::function<void(PluginWorld&)> corrupt; // objects and corruption, before the views open
    std::vector<RowCount> rows;
    std::function<std::vector<Cell>(PluginWorld&)> cells; // what the panes show after two stops
};

// An attribute table that reaches past every 16-bit ID: the real one copied
// to the start of a zeroed region, with "semaphores" at the last 16-bit ID
// and at the first ID beyond; `id_max` is all ones in its width.
void IdMaxAllOnes(PluginWorld& world) {
    world.Image().AddSemaphore(2, 1, 5);
    world.Image().AddTask(ReadyTask("MainTask"));
    SimulatedTarget& target = world.Target();
    target.Memory().Map(kFarTable, kFarTableSize);
    std::vector<uint8_t> table(world.Image().Config().maxId + 1);
    target.Memory().Read(world.Image().AttributeTable(), static_cast<uint32_t>(table.size()), table.data());
    target.Memory().Write(kFarTable, table.data(), static_cast<uint32_t>(table.size()));
    target.Memory().WriteU8(kFarTable + kHighestObjectId, kAttrSemaphore);
    target.Memory().WriteU8(kFarTable + kHighestObjectId + 1, kAttrSemaphore);
    PointTableAt(world, "atrtbl", kFarTable);
    world.Image().SetIdMaxWord(0xFFFFFFFF);
}

// The object at ID 65536 lies beyond the 16-bit IDs: neither counted nor shown.
std::vector<Cell> IdMaxAllOnesShows(PluginWorld&) {
    return {
        {view_label::kSemaphore, 0, "ID", "1"},
        {view_label::kSemaphore, 0, "Count", "2"},
        {view_label::kSemaphore, 1, "ID", "65535"},
        {view_label::kTasks, 0, "ID", "2"},
        {view_label::kSystem, 3, "Value", "TSK = 1, SEM = 2, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 0"},
    };
}

const std::vector<RowCount> kIdMaxAllOnesRows = {
    {view_label::kSemaphore, 2}, {view_label::kTasks, 1}, {view_label::kSystem, 5}};

const CorruptCase kCases[] = {
    {"IdMaxAllOnesWith4ByteIds", Config(4, 127), IdMaxAllOnes, kIdMaxAllOnesRows, IdMaxAllOnesShows},
    {"IdMax65535With2ByteIds", Config(2, 127), IdMaxAllOnes, kIdMaxAllOnesRows, IdMaxAllOnesShows},

    {"AttributeTableUnmapped",
     Config(2, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         PointTableAt(world, "atrtbl", kUnmapped);
     },
     {{view_label::kTasks, 1},
      {view_label::kSemaphore, 1},
      {view_label::kCyclic, 1},
      {view_label::kSystem, 5}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kTasks, 0, "ID", "-"},
             {view_label::kTasks, 0, "Task", "-"},
             {view_label::kSemaphore, 0, "Count", "-"},
             {view_label::kCyclic, 0, "Name", "-"},
             {view_label::kSystem, 3, "Value",
              "TSK = 0, SEM = 0, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 0"},
         };
     }},

    {"ControlBlocksUnmapped",
     Config(2, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         for (uint32_t id = 1; id <= 3; ++id) {
             SetControlEntry(world, id, kUnmapped);
         }
     },
     {{view_label::kTasks, 1}, {view_label::kSemaphore, 1}, {view_label::kCyclic, 1}},
     [](PluginWorld& world) {
         const TaskSpec& task = world.Image().Task(1);
         return std::vector<Cell>{
             // Creation information still reads; the state reads as 0.
             {view_label::kTasks, 0, "Task", "MainTask"},
             {view_label::kTasks, 0, "Pri", "0"},
             {view_label::kTasks, 0, "Status", ""},
             {view_label::kTasks, 0, "Waiting Cause", ""},
             {view_label::kTasks, 0, "Stack Base", Hex(task.stackBase)},
             {view_label::kTasks, 0, "Stack Size", "256 Bytes"},
             // No saved context and no SP register: the Cortex-M main stack.
             {view_label::kTasks, 0, "Stack Pointer", Hex(world.Image().StackLimit() - kMainStackDepth)},
             {view_label::kTasks, 0, "Stack Used", ""},
             {view_label::kSemaphore, 0, "Count", "0"},
             {view_label::kSemaphore, 0, "Initial Count", "1"},
             {view_label::kSemaphore, 0, "Max Count", "5"},
             {view_label::kSemaphore, 0, "Waiting Task", "TSK_NONE"},
             {view_label::kCyclic, 0, "Name", "TickHandler"},
             {view_label::kCyclic, 0, "Status", "STOPPED"},
             {view_label::kCyclic, 0, "Left Time", ""},
         };
     }},

    // Every block of every kind unreadable: every value reads as 0.
    {"EveryBlockUnmapped",
     Config(2, 127),
     [](PluginWorld& world) {
         KernelImage& image = world.Image();
         SmallKernel(image);
         image.AddEventFlag(0x11, 0x01);
         image.AddDataQueue(4, 2);
         image.AddMailbox();
         image.AddMemoryPool(4, 32, 2);
         for (uint32_t id = 1; id < image.NextId(); ++id) {
             SetControlEntry(world, id, kUnmapped);
             SetInfoEntry(world, id, kUnmapped);
         }
     },
     {{view_label::kTasks, 1},
      {view_label::kSemaphore, 1},
      {view_label::kEventFlag, 1},
      {view_label::kDataQueue, 1},
      {view_label::kMailbox, 1},
      {view_label::kMemoryPool, 1},
      {view_label::kCyclic, 1}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kTasks, 0, "Handler", "0x00000000"},
             {view_label::kTasks, 0, "Task", ""},
             {view_label::kTasks, 0, "Stack Size", "0 Bytes"},
             {view_label::kTasks, 0, "Stack Pointer", ""},
             {view_label::kTasks, 0, "Stack Used", ""},
             {view_label::kSemaphore, 0, "Max Count", "0"},
             {view_label::kEventFlag, 0, "Pattern", "0x00000000"},
             {view_label::kEventFlag, 0, "Initial Pattern", "0x00000000"},
             {view_label::kDataQueue, 0, "Queue Count", "0"},
             {view_label::kDataQueue, 0, "Total Count", "0"},
             {view_label::kDataQueue, 0, "Send-Waiting Task", "TSK_NONE"},
             {view_label::kMailbox, 0, "Next Message", "0x00000000"},
             {view_label::kMemoryPool, 0, "Block Size", "0 Bytes"},
             {view_label::kMemoryPool, 0, "Base Address", "0x00000000"},
             {view_label::kCyclic, 0, "Handler", "0x00000000"},
             {view_label::kCyclic, 0, "Name", ""},
             {view_label::kCyclic, 0, "Status", "STOPPED"},
         };
     }},

    {"BlocksOnTheAttributeTable",
     Config(2, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         const uint32_t table = world.Image().AttributeTable();
         SetControlEntry(world, 1, table);
         SetControlEntry(world, 2, table + 2);
         SetInfoEntry(world, 2, table);
     },
     {{view_label::kTasks, 1}, {view_label::kSemaphore, 1}},
     [](PluginWorld& world) {
         const uint16_t cpri = world.Image().MemberOffset("_kernel_tcb", "cpri");
         return std::vector<Cell>{
             {view_label::kTasks, 0, "ID", "1"},
             {view_label::kTasks, 0, "Pri", std::to_string(AttributeByte(world, cpri))},
             // Count: semaphore 2's own attribute byte 0x50; initial and
             // maximum: the bytes of ID 0 (none) and ID 1 (a task, 0x40).
             {view_label::kSemaphore, 0, "Count", "80"},
             {view_label::kSemaphore, 0, "Initial Count", "0"},
             {view_label::kSemaphore, 0, "Max Count", "64"},
         };
     }},

    {"LinksBeyondIdMax",
     Config(2, 127),
     [](PluginWorld& world) {
         world.Image().AddSemaphore(0, 0, 1);
         world.Image().AddMailbox();
         TaskSpec task = ReadyTask("Waiter");
         task.state = TaskState::kWaiting;
         task.wait = TaskWait::kObject;
         task.waitObject = 60000; // beyond id_max and the image's tables
         world.Image().AddTask(task);
         world.Image().SetWaitQueueHead(1, 5000);
         world.Image().SetWaitQueueHead(2, 0xFFFF);
     },
     {{view_label::kSemaphore, 1}, {view_label::kMailbox, 1}, {view_label::kTasks, 1}},
     [](PluginWorld& world) {
         EXPECT_EQ(AttributeByte(world, 60000), 0) << "the wait object's attribute byte is of no kind";
         return std::vector<Cell>{
             {view_label::kSemaphore, 0, "Waiting Task", "TASK ID:5000"},
             {view_label::kMailbox, 0, "Waiting Task", "TASK ID:65535"},
             {view_label::kTasks, 0, "Status", "WAITING"},
             {view_label::kTasks, 0, "Waiting Cause", ""},
         };
     }},

    {"FiveThousandCharacterSymbolNames",
     Config(2, 127),
     [](PluginWorld& world) {
         world.Image().AddTask(ReadyTask(std::string(kLongName, 'T')));
         world.Image().AddCyclicHandler(std::string(kLongName, 'C'), false, 0);
     },
     {{view_label::kTasks, 1}, {view_label::kCyclic, 1}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kTasks, 0, "Task", std::string(kCellTextChars, 'T')},
             {view_label::kTasks, 0, "Status", "READY"},
             {view_label::kCyclic, 0, "Name", std::string(kCellTextChars, 'C')},
             {view_label::kCyclic, 0, "Status", "STOPPED"},
         };
     }},

    {"MemberListLoopsButHoldsEveryMember",
     Config(2, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         world.Target().Symbols().LoopMemberList(world.Image().TcbStruct());
     },
     {{view_label::kTasks, 1}},
     [](PluginWorld&) {
         return std::vector<Cell>{{view_label::kTasks, 0, "Task", "MainTask"},
                                  {view_label::kTasks, 0, "Stack Used", "64 Bytes (25%)"}};
     }},

    // The lookup of the missing member ends after a bounded walk; discovery
    // fails and no view shows anything.
    {"MemberListLoopsWithoutAMember",
     Config(2, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         world.Target().Symbols().RenameMember(world.Image().TcbStruct(), "ctx", "context");
         world.Target().Symbols().LoopMemberList(world.Image().TcbStruct());
     },
     {{view_label::kTasks, kNoTable}, {view_label::kSemaphore, kNoTable}, {view_label::kSystem, kNoTable}},
     [](PluginWorld&) { return std::vector<Cell>{}; }},

    // An ID width of 8 reads 4 bytes of every ID-wide value.
    {"IdSizeEight",
     Config(4, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         world.Target().OverrideExpression("sizeof (_kernel_cnstbl.id_max)", 8);
     },
     {{view_label::kTasks, 1},
      {view_label::kSemaphore, 1},
      {view_label::kCyclic, 1},
      {view_label::kSystem, 5}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kTasks, 0, "ID", "1"},
             {view_label::kSemaphore, 0, "ID", "2"},
             {view_label::kSemaphore, 0, "Count", "3"},
             {view_label::kCyclic, 0, "ID", "3"},
             {view_label::kSystem, 2, "Value", "16"},
             {view_label::kSystem, 3, "Value",
              "TSK = 1, SEM = 1, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 1"},
         };
     }},

    // An ID width of 0 reads nothing: id_max reads as 0, so the census sees
    // only ID 0, which holds no object.
    {"IdSizeZero",
     Config(2, 127),
     [](PluginWorld& world) {
         SmallKernel(world.Image());
         world.Target().OverrideExpression("sizeof (_kernel_cnstbl.id_max)", 0);
     },
     {{view_label::kTasks, 1}, {view_label::kSemaphore, 1}, {view_label::kSystem, 5}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kTasks, 0, "ID", "-"},
             {view_label::kSemaphore, 0, "ID", "-"},
             {view_label::kSystem, 2, "Value", "0"},
             {view_label::kSystem, 3, "Value",
              "TSK = 0, SEM = 0, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 0"},
         };
     }},

    // More objects than a fixed grid of 256 (1,024 for tasks) would hold:
    // every one gets its row.
    {"ThreeHundredSemaphores",
     Config(2, 400),
     [](PluginWorld& world) {
         for (unsigned i = 1; i <= 300; ++i) {
             world.Image().AddSemaphore(static_cast<uint8_t>(i), 0, 0xFF);
         }
     },
     {{view_label::kSemaphore, 300}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kSemaphore, 255, "ID", "256"},
             {view_label::kSemaphore, 256, "ID", "257"},
             {view_label::kSemaphore, 299, "ID", "300"},
             {view_label::kSemaphore, 299, "Count", std::to_string(300 % 256)},
             {view_label::kSemaphore, 299, "Waiting Task", "TSK_NONE"},
         };
     }},

    {"ElevenHundredTasks",
     Config(2, 1200),
     [](PluginWorld& world) {
         for (unsigned i = 1; i <= 1100; ++i) {
             TaskSpec task = ReadyTask("task" + std::to_string(i));
             task.stackBase = kUnmapped; // keeps the image's RAM for the control blocks
             task.stackSize = 0x100;
             world.Image().AddTask(task);
         }
         world.Image().SetRunning(1100);
     },
     {{view_label::kTasks, 1100}, {view_label::kSystem, 5}},
     [](PluginWorld&) {
         return std::vector<Cell>{
             {view_label::kTasks, 1023, "ID", "1024"},
             {view_label::kTasks, 1024, "ID", "1025"},
             {view_label::kTasks, 1024, "Task", "task1025"},
             {view_label::kTasks, 1099, "ID", "1100"},
             {view_label::kTasks, 1099, "Task", "task1100"},
             {view_label::kTasks, 1099, "Status", "RUNNING"},
             {view_label::kSystem, 3, "Value",
              "TSK = 1100, SEM = 0, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 0"},
         };
     }},
};

// Test names and failure messages name the case.
void PrintTo(const CorruptCase& test, std::ostream* out) {
    *out << test.name;
}

class CorruptTarget : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptTarget, PanesShowWhatTheTargetHolds) {
    const CorruptCase& test = GetParam();
    PluginWorld world(test.config);
    test.corrupt(world);
    ASSERT_TRUE(world.Start());
    world.OpenAll();
    world.Stop();
    world.Stop();

    for (const RowCount& expected : test.rows) {
        PaneSnapshot snapshot = world.Snapshot(expected.view);
        if (expected.rows == kNoTable) {
            EXPECT_FALSE(snapshot.hasTable) << expected.view;
            EXPECT_FALSE(snapshot.attached) << expected.view;
        } else {
            ASSERT_TRUE(snapshot.hasTable) << expected.view;
            EXPECT_EQ(snapshot.rows.size(), static_cast<size_t>(expected.rows)) << expected.view;
        }
    }
    std::map<std::string, PaneSnapshot> shown;
    for (const Cell& cell : test.cells(world)) {
        if (shown.count(cell.view) == 0) {
            shown[cell.view] = world.Snapshot(cell.view);
        }
        EXPECT_EQ(CellText(shown[cell.view], cell.row, cell.column), cell.text)
            << cell.view << " row " << cell.row << " column " << cell.column;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptTarget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorruptCase>& param) { return param.param.name; });

} // namespace
