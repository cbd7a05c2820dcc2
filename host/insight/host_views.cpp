/*
 * Builds one of two extra panes from panes the caller looks up by title and from target memory
 * read through a StopReader. Refresh first requires a Tasks pane with a table, and both builders
 * rely on that check when they dereference it. The stack path scans, collects overflow texts and
 * renders; the waiter path gathers queue heads, walks the queues and renders. Between calls the
 * object keeps the stack scanner's state and the set of tasks whose overflow was already told.
 */
#include "host_views.h"

#include "stack_view.h"
#include "waiter_view.h"
#include "waiter_walk.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr char kStacks[] = "Stacks";
constexpr char kWaiters[] = "Waiters";
constexpr char kTasks[] = "Tasks";

const std::vector<HostViewSpec> kHostViews = {
    {kStacks, {kTasks}},
    {kWaiters, {kTasks, "Semaphore", "Event Flag", "Data Queue", "MailBox", "Memory Pool"}},
};

std::string Lower(const std::string& text) {
    std::string lower = text;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

const PaneSnapshot* TasksPane(const PaneLookup& panes) {
    const PaneSnapshot* tasks = panes(kTasks);
    return tasks != nullptr && tasks->hasTable ? tasks : nullptr;
}
} // namespace

const HostViewSpec* FindHostView(const std::string& label) {
    for (const HostViewSpec& view : kHostViews) {
        if (Lower(view.name) == Lower(label)) {
            return &view;
        }
    }
    return nullptr;
}

std::string HostViewNames() {
    std::string names;
    for (const HostViewSpec& view : kHostViews) {
        names += (names.empty() ? "" : ", ") + std::string(view.name);
    }
    return names;
}

HostViewResult HostViews::Refresh(const HostViewSpec& view, const PaneLookup& panes, TargetServices& target,
                                  const SymbolTable* symbols) {
    if (TasksPane(panes) == nullptr) {
        return HostViewResult{};
    }
    // The std::string makes this compare characters; two bare char pointers would compare
    // addresses.
    return std::string(view.name) == kStacks ? Stacks(panes, target, symbols)
                                             : Waiters(panes, target, symbols);
}

StackScan HostViews::ScanStacks(const std::vector<PaneTask>& tasks, TargetServices& target,
                                const SymbolTable* symbols, HostViewResult& result) {
    StopReader reader(target, result.cost);
    StackScan scan = stacks_.Scan(tasks, reader, symbols);
    // Findings come in the order of the tasks, so one index pairs a task with its stack.
    for (size_t i = 0; i < tasks.size() && i < scan.stacks.size(); ++i) {
        std::string overflow = OverflowText(scan.stacks[i]);
        if (!overflow.empty()) {
            result.overflowed.insert(tasks[i].id);
        }
        // insert().second is true only for an ID not yet in the set, so a stack that stays
        // overflowed is told at one stop and not at the next, while result.overflowed lists it
        // each time. Nothing removes an ID from toldOverflows_.
        if (!overflow.empty() && toldOverflows_.insert(tasks[i].id).second) {
            result.newOverflows.push_back("task " + std::to_string(tasks[i].id) + " (" + tasks[i].name +
                                          "): " + overflow);
        }
    }
    return scan;
}

HostViewResult HostViews::Stacks(const PaneLookup& panes, TargetServices& target,
                                 const SymbolTable* symbols) {
    HostViewResult result;
    std::vector<PaneTask> tasks = ReadPaneTasks(*TasksPane(panes));
    StackScan scan = ScanStacks(tasks, target, symbols, result);
    result.pane = StacksPane(tasks, scan);
    return result;
}

HostViewResult HostViews::Waiters(const PaneLookup& panes, TargetServices& target,
                                  const SymbolTable* symbols) {
    HostViewResult result;
    std::vector<PaneTask> tasks = ReadPaneTasks(*TasksPane(panes));
    std::vector<QueueHead> heads;
    std::vector<std::string> seen;
    for (const QueueColumn& queue : kQueueColumns) {
        const PaneSnapshot* pane = panes(queue.pane);
        // A pane title that comes up again in kQueueColumns is skipped: QueueHeads gets the whole
        // pane, so a second pass would add its heads twice. A pane that is not open adds none.
        if (pane == nullptr || std::find(seen.begin(), seen.end(), queue.pane) != seen.end()) {
            continue;
        }
        seen.push_back(queue.pane);
        std::vector<QueueHead> shown = QueueHeads(queue.pane, *pane);
        heads.insert(heads.end(), shown.begin(), shown.end());
    }
    std::sort(heads.begin(), heads.end(),
              [](const QueueHead& a, const QueueHead& b) { return a.head < b.head; });
    StopReader reader(target, result.cost);
    std::string unknown;
    std::vector<WaitQueue> queues = WalkQueues(heads, tasks, reader, symbols, unknown);
    result.pane = WaitersPane(queues, tasks, unknown);
    return result;
}
