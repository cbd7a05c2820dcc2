// Every waiter of a queue, in queue order, from the first waiter an object
// pane shows along the tasks' `nid` links; a corrupt queue ends the walk at
// its first bad link with why.
#include "waiter_walk.h"

#include "target/kernel_image.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks how WalkQueues follows the nid links from a queue's first waiter to its head, and where
// it stops when a link is bad. SetUp builds a kernel image with four tasks and two semaphores and
// puts three of the tasks on one semaphore; a test then alters links with SetLink and calls Walk,
// which also passes the other, empty queue. Links stay in the image once written, so Restore has
// to come before each new corruption. A test outside the fixture checks how QueueHeads gets the
// starting points from a pane's rows.
class Queues : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"one", "two", "three", "four"}) {
            TaskSpec task;
            task.name = name;
            // The code below counts on the image numbering these tasks 1 to 4 in this order.
            uint32_t id = image.AddTask(task);
            tasks.push_back(PaneTask{});
            tasks.back().id = id;
            tasks.back().name = name;
        }
        semaphore = image.AddSemaphore(0, 0, 1);
        other = image.AddSemaphore(0, 0, 1);
        // Tasks 3, 1 and 2 wait on the semaphore, in that order.
        for (uint32_t id : {3u, 1u, 2u}) {
            TaskSpec task = image.Task(id);
            task.state = TaskState::kWaiting;
            task.wait = TaskWait::kObject;
            task.waitObject = semaphore;
            image.UpdateTask(id, task);
        }
    }
    // The queue as the kernel keeps it: 3, 1, 2, then the head.
    void Restore() {
        SetLink(3, 1);
        SetLink(1, 2);
        // The last waiter links to the semaphore's own number, by which the walk knows it has
        // reached the end.
        SetLink(2, semaphore);
    }
    // Overwrites just the nid member of one control block: its offset comes from the image and its
    // width is the configured ID size.
    void SetLink(uint32_t task, uint32_t next) {
        image.SetControlBlockWord(task, image.MemberOffset("_kernel_tcb", "nid"), next,
                                  image.Config().idSize);
    }
    std::vector<WaitQueue> Walk(const QueueHead& head, std::string& unknown) {
        ReadCost cost;
        StopReader reader(target, cost);
        // The second head has no first waiter, so each walk also covers an empty queue beside the
        // one under test.
        return WalkQueues({head, {"SEM ID:" + std::to_string(other), other, std::nullopt}}, tasks, reader,
                          &target.Symbols(), unknown);
    }
    QueueHead Head(uint32_t first) { return {"SEM ID:" + std::to_string(semaphore), semaphore, first}; }

    // Has to stay before image, which is constructed from it.
    SimulatedTarget target;
    KernelImage image{target};
    std::vector<PaneTask> tasks;
    uint32_t semaphore = 0;
    uint32_t other = 0;
};

TEST_F(Queues, AWalkFollowsTheLinksToTheHeadOrStopsAtTheFirstBadOne) {
    struct Case {
        const char* what;
        std::function<void()> corrupt;
        // The first waiter as a pane would give it. With 77 the head itself is the bad link, so no
        // waiter is gathered.
        uint32_t first;
        // The waiters met before the bad link. In the loop case 3 links to 1 and 1 back to 3,
        // which gives 3 and 1 and not 3 again.
        std::vector<uint32_t> waiters;
        std::string broken;
    } cases[] = {
        {"the kernel's queue", [] {}, 3, {3, 1, 2}, ""},
        {"a loop",
         [this] { SetLink(1, 3); },
         3,
         {3, 1},
         "task 1 links back to task 3: the queue loops; the walk stops"},
        {"a task linking to itself",
         [this] { SetLink(2, 2); },
         3,
         {3, 1, 2},
         "task 2 links back to task 2: the queue loops; the walk stops"},
        {"an ID beyond the tasks",
         [this] { SetLink(1, 99); },
         3,
         {3, 1},
         "task 1 links to ID 99, which is no task: the walk stops"},
        {"another object's number",
         [this] { SetLink(3, other); },
         3,
         {3},
         "task 3 links to ID " + std::to_string(other) + ", which is no task: the walk stops"},
        {"a head naming no task", [] {}, 77, {}, "the head links to ID 77, which is no task: the walk stops"},
    };
    for (const Case& c : cases) {
        Restore();
        c.corrupt();
        std::string unknown;
        std::vector<WaitQueue> queues = Walk(Head(c.first), unknown);
        // Filled when the link member cannot be found; a corrupt queue is told in its own broken
        // text instead.
        EXPECT_EQ(unknown, "") << c.what;
        ASSERT_EQ(queues.size(), 2u) << c.what;
        EXPECT_EQ(queues[0].waiters, c.waiters) << c.what;
        EXPECT_EQ(queues[0].broken, c.broken) << c.what;
        // One queue's bad link must not spill over into the other's result.
        EXPECT_TRUE(queues[1].waiters.empty() && queues[1].broken.empty()) << c.what << ": the empty queue";
    }
}

TEST_F(Queues, WithoutTheLinksInTheDebugInformationOnlyTheFirstWaiterIsKnown) {
    // Memory stays as it was; only the member's name is gone from the debug information, so the
    // walk cannot place the link and keeps what the pane told.
    target.Symbols().RenameMember(image.TcbStruct(), "nid", "next");
    std::string unknown;
    std::vector<WaitQueue> queues = Walk(Head(3), unknown);
    EXPECT_EQ(unknown, "the program's debug information has no _kernel_tcb.nid");
    EXPECT_EQ(queues[0].waiters, (std::vector<uint32_t>{3}));
}

TEST(QueueHeadsOfPanes, EachQueueColumnGivesItsObjectsAndFirstWaiters) {
    PaneSnapshot dtq;
    dtq.hasTable = true;
    for (const char* title : {"ID", "Receive-Waiting Task", "Send-Waiting Task", "Queue Count"}) {
        dtq.columns.push_back({title, 70});
    }
    auto row = [](std::vector<std::string> texts) {
        std::vector<CellView> cells;
        for (const std::string& text : texts) {
            cells.push_back(CellView{1, text, std::nullopt});
        }
        return cells;
    };
    // The row of dashes gives no head, and the two others give a receiving and a sending one each,
    // four in all.
    dtq.rows = {row({"17", "TSK_NONE", "TASK ID:3", "6"}), row({"-", "-", "-", "-"}),
                row({"19", "TASK ID:2", "TSK_NONE", "0"})};
    std::vector<QueueHead> heads = QueueHeads("Data Queue", dtq);
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0].object, "RDTQ ID:17");
    // TSK_NONE leaves the first waiter empty, but the queue is still listed.
    EXPECT_FALSE(heads[0].first.has_value());
    EXPECT_EQ(heads[1].object, "SDTQ ID:17");
    EXPECT_EQ(heads[1].head, 18u) << "the sending side's own number";
    EXPECT_EQ(heads[1].first.value_or(0), 3u);
    EXPECT_EQ(heads[2].object, "RDTQ ID:19");
    EXPECT_EQ(heads[2].first.value_or(0), 2u);
    // The same table under another title gives nothing: the title decides which columns are
    // queues.
    EXPECT_TRUE(QueueHeads("Cyclic Handler", dtq).empty());
}

} // namespace
