// The views corvane-host adds beside the plug-in's: "Stacks" (each task's
// peak stack use and overflows) and "Waiters" (every waiter of every object,
// in queue order). Each is made from the plug-in's panes of the same stop
// (what they show: task IDs and names, stacks, first waiters) and reads of
// its own of what no pane holds (fill bytes, queue links), and is shown as a
// pane, so that text, JSON, --watch, the GDB server's dashboard and monitor
// commands print it as they print the plug-in's.
//
//   HostViews views(options);
//   const HostViewSpec* stacks = FindHostView("stacks");
//   HostViewResult result = views.Refresh(*stacks, panesByTitle, services, symbols);
#pragma once

#include "stack_scan.h"
#include "stop_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class SymbolTable;

struct HostViewSpec {
    const char* name;               // as --view and monitor commands name it
    std::vector<const char*> panes; // the plug-in's panes it is made from, by title
};

// The host view that `label` names (in any letter case), or null.
const HostViewSpec* FindHostView(const std::string& label);
// "Stacks, Waiters".
std::string HostViewNames();

// The plug-in's pane of this title as it stands at the stop, or null when it is not open.
using PaneLookup = std::function<const PaneSnapshot*(const std::string& title)>;

struct HostViewResult {
    PaneSnapshot pane;
    ReadCost cost;
    // "task 3 (overrun_task): STACK OVERFLOW: ...": overflows this run shows for the first time.
    std::vector<std::string> newOverflows;
    std::set<uint32_t> overflowed; // the tasks whose stacks the Stacks view shows overflowed
};

struct HostViewOptions {
    std::optional<uint8_t> stackFill; // the kernel's stack fill, when known
};

class HostViews {
public:
    explicit HostViews(const HostViewOptions& options) : stacks_(options.stackFill) {}

    // The view at this stop. Without the kernel (no table in the Tasks pane)
    // the pane has no table either, and nothing is read.
    HostViewResult Refresh(const HostViewSpec& view, const PaneLookup& panes, TargetServices& target,
                           const SymbolTable* symbols);
    // The stacks at this stop, for whoever shows them otherwise (a thread's extra info).
    StackScan ScanStacks(const std::vector<PaneTask>& tasks, TargetServices& target,
                         const SymbolTable* symbols, HostViewResult& result);

private:
    HostViewResult Stacks(const PaneLookup& panes, TargetServices& target, const SymbolTable* symbols);
    HostViewResult Waiters(const PaneLookup& panes, TargetServices& target, const SymbolTable* symbols);

    StackScanner stacks_;
    std::set<uint32_t> toldOverflows_; // tasks whose overflow was told in this run
};
