// Kernels that change under views that are already shown: objects deleted
// after the table was built, and a new registration (BootDll code 3) followed
// by a larger census.
#include "plugin_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t kNoKind = 0;
const char kDash[] = "-";

std::vector<std::string> Dashes(size_t count) {
    return std::vector<std::string>(count, kDash);
}

std::vector<std::string> RowTexts(const PaneSnapshot& snapshot, size_t row) {
    std::vector<std::string> texts;
    for (const CellView& cell : snapshot.rows.at(row)) {
        texts.push_back(cell.text);
    }
    return texts;
}

bool RowColoured(const PaneSnapshot& snapshot, size_t row) {
    for (const CellView& cell : snapshot.rows.at(row)) {
        if (cell.colour.has_value()) {
            return true;
        }
    }
    return false;
}

// Rows the walk no longer reaches show "-" in every cell instead of the texts
// of the objects that stood there; the running task's row loses its colour.
TEST(ChangedAfterShow, DeletedObjectsLeaveDashedRows) {
    PluginWorld world;
    KernelImage& image = world.Image();
    const uint32_t first = image.AddTask(ReadyTask("FirstTask"));
    const uint32_t second = image.AddTask(ReadyTask("SecondTask"));
    const uint32_t third = image.AddTask(ReadyTask("ThirdTask"));
    image.SetRunning(third);
    const uint32_t semA = image.AddSemaphore(1, 1, 1);
    const uint32_t semB = image.AddSemaphore(2, 2, 2);
    const uint32_t semC = image.AddSemaphore(3, 3, 3);
    ASSERT_TRUE(world.Start());
    world.Open(view_label::kTasks);
    world.Open(view_label::kSemaphore);
    world.Stop();
    ASSERT_EQ(world.Text(view_label::kTasks, 2, "Task"), "ThirdTask");
    ASSERT_TRUE(RowColoured(world.Snapshot(view_label::kTasks), 2));
    ASSERT_EQ(world.Text(view_label::kSemaphore, 2, "ID"), std::to_string(semC));

    for (uint32_t id : {second, third, semB, semC}) {
        image.SetAttribute(id, kNoKind);
    }
    world.Stop();

    PaneSnapshot tasks = world.Snapshot(view_label::kTasks);
    ASSERT_EQ(tasks.rows.size(), 3u);
    EXPECT_EQ(tasks.rows[0][0].text, std::to_string(first));
    for (size_t row : {1, 2}) {
        EXPECT_EQ(RowTexts(tasks, row), Dashes(tasks.columns.size())) << "task row " << row;
        EXPECT_FALSE(RowColoured(tasks, row)) << "task row " << row;
    }
    PaneSnapshot semaphores = world.Snapshot(view_label::kSemaphore);
    ASSERT_EQ(semaphores.rows.size(), 3u);
    EXPECT_EQ(semaphores.rows[0][0].text, std::to_string(semA));
    for (size_t row : {1, 2}) {
        EXPECT_EQ(RowTexts(semaphores, row), Dashes(semaphores.columns.size())) << "semaphore row " << row;
    }
}

// After a new registration a shown view refreshes again once discovery has
// run; its table keeps the rows it was built with, so objects beyond them are
// left out until the view is opened anew.
TEST(ChangedAfterShow, RegistrationThenLargerCensusKeepsTheTableUntilReopened) {
    PluginWorld world;
    KernelImage& image = world.Image();
    const uint32_t semA = image.AddSemaphore(1, 0, 9);
    const uint32_t semB = image.AddSemaphore(2, 0, 9);
    image.AddTask(ReadyTask("MainTask"));
    ASSERT_TRUE(world.Start());
    world.Open(view_label::kSemaphore);
    world.Open(view_label::kSystem);
    world.Stop();
    ASSERT_EQ(world.Snapshot(view_label::kSemaphore).rows.size(), 2u);

    const uint32_t semC = image.AddSemaphore(3, 0, 9);
    const uint32_t semD = image.AddSemaphore(4, 0, 9);
    image.SetSemaphoreCount(semA, 7);
    world.Reregister();
    world.Stop();

    EXPECT_EQ(world.Column(view_label::kSemaphore, "ID"),
              (std::vector<std::string>{std::to_string(semA), std::to_string(semB)}));
    EXPECT_EQ(world.Text(view_label::kSemaphore, 0, "Count"), "7");
    EXPECT_EQ(world.Text(view_label::kSystem, 3, "Value"),
              "TSK = 1, SEM = 4, FLG = 0, DTQ = 0, MBX = 0, MPF = 0, CYC = 0");

    world.Close(view_label::kSemaphore);
    world.Open(view_label::kSemaphore);
    EXPECT_EQ(world.Column(view_label::kSemaphore, "ID"),
              (std::vector<std::string>{std::to_string(semA), std::to_string(semB), std::to_string(semC),
                                        std::to_string(semD)}));
    EXPECT_EQ(world.Text(view_label::kSemaphore, 3, "Count"), "4");
}

// A new registration whose census finds no object of the kind any more: the
// rows the table was built with show "-" and lose the running task's colour.
TEST(ChangedAfterShow, RegistrationThatFindsNoObjectsDashesEveryRow) {
    PluginWorld world;
    KernelImage& image = world.Image();
    const uint32_t first = image.AddTask(ReadyTask("FirstTask"));
    const uint32_t second = image.AddTask(ReadyTask("SecondTask"));
    image.SetRunning(first);
    const uint32_t semA = image.AddSemaphore(1, 1, 1);
    const uint32_t semB = image.AddSemaphore(2, 2, 2);
    ASSERT_TRUE(world.Start());
    world.Open(view_label::kTasks);
    world.Open(view_label::kSemaphore);
    world.Stop();
    ASSERT_TRUE(RowColoured(world.Snapshot(view_label::kTasks), 0));

    for (uint32_t id : {first, second, semA, semB}) {
        image.SetAttribute(id, kNoKind);
    }
    image.SetRunning(0);
    world.Reregister();
    world.Stop();

    for (const char* view : {view_label::kTasks, view_label::kSemaphore}) {
        PaneSnapshot snapshot = world.Snapshot(view);
        ASSERT_EQ(snapshot.rows.size(), 2u) << view;
        for (size_t row = 0; row < snapshot.rows.size(); ++row) {
            EXPECT_EQ(RowTexts(snapshot, row), Dashes(snapshot.columns.size())) << view << " row " << row;
            EXPECT_FALSE(RowColoured(snapshot, row)) << view << " row " << row;
        }
    }
}

} // namespace
