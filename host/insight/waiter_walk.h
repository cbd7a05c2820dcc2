// Every task waiting on every object, in queue order. The object panes name
// each queue's first waiter (its head's first link); the kernel links the
// rest through each task's `nid`, a ring that ends where a link returns to
// the object's own number. The links are read from the tasks' control blocks
// (`_kernel_cnstbl.ctrtbl`, the offset of `_kernel_tcb.nid` from the
// program's debug information). A walk that meets an ID that is no task, or
// a task it has met before, stops there and says so: it never runs longer
// than there are tasks.
#pragma once

#include "pane_tasks.h"
#include "stop_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SymbolTable;

// A wait queue as an object pane shows it.
struct QueueHead {
    std::string object;            // as the Tasks pane names a wait: "SEM ID:14", "SDTQ ID:17"
    uint32_t head = 0;             // the queue's own number (a data queue's sending side: its ID + 1)
    std::optional<uint32_t> first; // the first waiter; none when the queue is empty
};

// What an object pane of the plug-in shows of wait queues: the queue kinds,
// their pane, column and name.
struct QueueColumn {
    const char* pane;    // the pane's title
    const char* column;  // the column of the first waiter
    const char* kind;    // the wait's name in the Tasks pane ("SEM")
    uint32_t headOffset; // the queue's number above the object's
};
extern const std::vector<QueueColumn> kQueueColumns;

// The queue heads a pane shows (`pane` is one of kQueueColumns' panes).
std::vector<QueueHead> QueueHeads(const std::string& title, const PaneSnapshot& pane);

struct WaitQueue {
    QueueHead head;
    std::vector<uint32_t> waiters; // task IDs, first first
    std::string broken;            // why the walk stopped before the queue's end, or empty
};

// Walks every queue; `unknown` says why the links cannot be read (then only
// first waiters are listed), or stays empty.
std::vector<WaitQueue> WalkQueues(const std::vector<QueueHead>& heads, const std::vector<PaneTask>& tasks,
                                  StopReader& reader, const SymbolTable* symbols, std::string& unknown);
