// The Waiters view: a row per task waiting on an object, in queue order (the
// object as the Tasks pane names the wait, the task's position, its ID and
// name), a row "TSK_NONE" for an object nobody waits on, and why a walk
// stopped where it did.
#pragma once

#include "pane_tasks.h"
#include "waiter_walk.h"

#include <string>

PaneSnapshot WaitersPane(const std::vector<WaitQueue>& queues, const std::vector<PaneTask>& tasks,
                         const std::string& unknown);
