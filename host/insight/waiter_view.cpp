#include "waiter_view.h"

#include "view_pane.h"

namespace {
const std::vector<HostColumn> kColumns = {
    {"Object", 12}, {"Position", 8}, {"Task ID", 8}, {"Task", 16}, {"Note", 40},
};
constexpr char kEmptyQueue[] = "TSK_NONE";
} // namespace

PaneSnapshot WaitersPane(const std::vector<WaitQueue>& queues, const std::vector<PaneTask>& tasks,
                         const std::string& unknown) {
    PaneSnapshot pane = HostViewTable(kColumns);
    for (const WaitQueue& queue : queues) {
        if (queue.waiters.empty()) {
            AddRow(pane, {queue.head.object, "", queue.broken.empty() ? kEmptyQueue : "", "", queue.broken});
            continue;
        }
        for (size_t i = 0; i < queue.waiters.size(); ++i) {
            const PaneTask* task = FindTask(tasks, queue.waiters[i]);
            bool last = i + 1 == queue.waiters.size();
            std::string note = !unknown.empty() ? "the rest unknown: " + unknown : last ? queue.broken : "";
            AddRow(pane, {queue.head.object, std::to_string(i + 1), std::to_string(queue.waiters[i]),
                          task != nullptr ? task->name : "", note});
        }
    }
    return pane;
}
