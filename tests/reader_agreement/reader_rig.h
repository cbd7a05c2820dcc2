// One target reader under test: a kernel model with the given read strategy,
// its own host records on a shared simulated target, and one view of every
// kind, each on a host pane of its own served by a shared pane server. Two
// rigs on one target, refreshed one after the other, let a test compare what
// the two readers make the panes show.
#pragma once

#include "kernel/kernel_model.h"
#include "panes/pane_server.h"
#include "standin/host_records.h"
#include "standin/main_window.h"
#include "views/cyclic_handler_view.h"
#include "views/data_queue_view.h"
#include "views/event_flag_view.h"
#include "views/mailbox_view.h"
#include "views/memory_pool_view.h"
#include "views/semaphore_view.h"
#include "views/system_view.h"
#include "views/task_view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The views in the order a rig opens and refreshes them.
enum RigView { kTasks, kSemaphores, kEventFlags, kDataQueues, kMailboxes, kMemoryPools, kCyclics, kSystem };
constexpr unsigned kRigViewCount = kSystem + 1;
extern const char* const kRigViewNames[kRigViewCount];

class ReaderRig {
public:
    ReaderRig(TargetServices& target, ReadStrategy strategy, PaneServer& server, bool cortexM);
    ~ReaderRig();
    ReaderRig(const ReaderRig&) = delete;
    ReaderRig& operator=(const ReaderRig&) = delete;

    // Runs the view's first show (the host's open event).
    void Open(unsigned view);
    // Delivers a target stop to the view.
    void TargetStop(unsigned view);

    // The pane commands the server logged since it was last cleared, with
    // this rig's pane and item handles replaced by the order in which the rig
    // first met them, so that two rigs' logs compare equal when they sent the
    // same commands. Item handles the log hands out are remembered.
    std::vector<std::string> NormalizedLog();
    // The view's pane as the host renders it.
    std::string Render(unsigned view);
    // Host reads since the last call.
    size_t TakeReads();
    // Host reads since the rig was made.
    size_t Reads();

    KernelModel& Model() { return model_; }
    HostRecords& Records() { return records_; }

private:
    void Remember(const void* address);
    std::string Normalize(uint32_t word) const;

    PaneServer& server_;
    HostRecords records_;
    KernelModel model_;
    std::vector<HWND> windows_;
    std::vector<std::unique_ptr<WindowObject>> panes_;
    std::unique_ptr<CTaskSts> tasks_;
    std::unique_ptr<CSemSts> semaphores_;
    std::unique_ptr<CFlgSts> flags_;
    std::unique_ptr<CDtqSts> queues_;
    std::unique_ptr<CMbxSts> mailboxes_;
    std::unique_ptr<CMpfSts> pools_;
    std::unique_ptr<CCycSts> cyclics_;
    std::unique_ptr<CSysSts> system_;
    CStatusView* views_[kRigViewCount] = {};
    std::map<uint32_t, unsigned> handles_; // pane and item handle -> order first met
    size_t readsTaken_ = 0;
};
