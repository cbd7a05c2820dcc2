// The thread table read off a Tasks pane: a thread per task row, the running
// one current, saved contexts of the others from their "Stack Pointer" cells,
// stacks from "Stack Base" and "Stack Size", and the processor's own thread
// when no task runs.
#include "thread_table.h"

#include <gtest/gtest.h>

namespace {

// A Tasks pane of the given rows: ID, Task, Status, Waiting Cause, Stack Pointer.
PaneSnapshot TasksPane(const std::vector<std::vector<std::string>>& rows) {
    PaneSnapshot pane;
    pane.hasTable = true;
    for (const char* title : {"ID", "Handler", "Task", "Status", "Waiting Cause", "Stack Pointer"}) {
        pane.columns.push_back({title, 40});
    }
    for (const std::vector<std::string>& cells : rows) {
        std::vector<CellView> row;
        for (size_t c = 0; c < cells.size(); ++c) {
            row.push_back(CellView{static_cast<uint32_t>(c + 1), cells[c], std::nullopt});
        }
        pane.rows.push_back(row);
    }
    return pane;
}

TEST(ThreadTable, TheTaskRowsAreTheThreadsAndTheRunningOneIsCurrent) {
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane({
        {"1", "0x00000100", "main_task", "READY", "", "0x20000100"},
        {"7", "0x00000140", "uart_task", "WAITING", "SEM ID:6", "0x200003AC"},
        {"9", "0x00000180", "blink_task", "RUNNING", "", "0x20000F00"},
        {"12", "0x000001C0", "", "DORMANT", "", ""},
    }));
    ASSERT_TRUE(table.Known());
    EXPECT_EQ(table.Ids(), (std::vector<uint32_t>{1, 7, 9, 12}));
    EXPECT_EQ(table.Current(), 9u);
    EXPECT_EQ(table.ExtraInfo(7), "uart_task, WAITING, SEM ID:6");
    EXPECT_EQ(table.ExtraInfo(9), "blink_task, RUNNING");
    EXPECT_EQ(table.ExtraInfo(12), "DORMANT");
    ASSERT_NE(table.Find(7), nullptr);
    EXPECT_EQ(table.Find(7)->context, 0x200003ACu);
    EXPECT_FALSE(table.Find(9)->context) << "a running task's cell is the processor's stack pointer";
    EXPECT_FALSE(table.Find(12)->context);
    EXPECT_FALSE(table.Exists(2));
    EXPECT_FALSE(table.Exists(ThreadTable::kProcessorThread)) << "a task runs";
}

TEST(ThreadTable, WithoutARunningTaskTheProcessorIsAThreadOfItsOwn) {
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane({
        {"1", "0x00000100", "main_task", "READY", "", "0x20000100"},
        {"2", "0x00000140", "idle", "WAITING", "SLEEP", "0x20000200"},
    }));
    EXPECT_EQ(table.Current(), ThreadTable::kProcessorThread);
    EXPECT_EQ(table.Ids(), (std::vector<uint32_t>{1, 2, ThreadTable::kProcessorThread}));
    EXPECT_TRUE(table.Exists(ThreadTable::kProcessorThread));
    EXPECT_EQ(table.Find(ThreadTable::kProcessorThread), nullptr);
    EXPECT_NE(table.ExtraInfo(ThreadTable::kProcessorThread), "");
}

TEST(ThreadTable, NoKernelAndRowsThatAreNotTasksGiveNoThreads) {
    PaneSnapshot noTable;
    EXPECT_FALSE(ThreadTable::FromTasksPane(noTable).Known());
    // No tasks: one row of "-".
    EXPECT_FALSE(ThreadTable::FromTasksPane(TasksPane({{"-", "-", "-", "-", "-", "-"}})).Known());
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane({
        {"x1", "", "bad", "READY", "", ""},
        {"70000", "", "too big", "READY", "", ""},
        {"-3", "", "negative", "READY", "", ""},
        {"4", "", "kept", "READY", "", "0x2000zz00"},
        {"4", "", "the same id again", "RUNNING", "", ""},
        {"5"}, // a short row
    }));
    // The running row was a second task 4, left out: no task runs.
    EXPECT_EQ(table.Ids(), (std::vector<uint32_t>{4, 5, ThreadTable::kProcessorThread}));
    EXPECT_EQ(table.Find(4)->name, "kept");
    EXPECT_FALSE(table.Find(4)->context) << "not an address";
    EXPECT_EQ(table.Find(5)->status, "");
    EXPECT_NE(table.ExtraInfo(5), "") << "an empty reply would mean the request is not supported";
}

} // namespace

TEST(ThreadTable, AStackIsWhatTheStackBaseAndSizeCellsShow) {
    PaneSnapshot pane = TasksPane({});
    pane.columns.push_back({"Stack Size", 40});
    pane.columns.push_back({"Stack Base", 40});
    struct Case {
        const char* size;
        const char* base;
        uint32_t stackBase;
        uint32_t stackBytes;
    };
    const Case cases[] = {
        {"512 Bytes", "0x20000978", 0x20000978, 512},
        {"4294967295 Bytes", "0x00000000", 0, 0xFFFFFFFFu},
        {"-512 Bytes", "0x20000978", 0, 0},
        {"512", "0x20000978", 0x20000978, 512}, // the number leads; the unit is not needed
        {"512 Bytes", "", 0, 0},
        {"", "0x20000978", 0, 0},
        {"4294967296 Bytes", "0x20000978", 0, 0},
        {"512 Bytes", "20000978", 0, 0},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        std::vector<std::string> cells = {std::to_string(id++), "", "t", "READY", "", "", c.size, c.base};
        pane.rows.emplace_back();
        for (const std::string& text : cells) {
            pane.rows.back().push_back(CellView{0, text, std::nullopt});
        }
    }
    ThreadTable table = ThreadTable::FromTasksPane(pane);
    id = 1;
    for (const Case& c : cases) {
        const TaskThread* task = table.Find(id++);
        ASSERT_NE(task, nullptr) << c.size;
        EXPECT_EQ(task->stackBase, c.stackBase) << c.size << " at " << c.base;
        EXPECT_EQ(task->stackBytes, c.stackBytes) << c.size << " at " << c.base;
    }
}
