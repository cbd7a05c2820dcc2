// The plug-in's own code linked into the test program, driven by the stand-in
// host over a kernel image: one application lifetime (InitInstance to
// ExitInstance) per world, the handshake, views opened from the registered
// callbacks, target stops, and what the panes show.
#pragma once

#include "panes/pane_render.h"
#include "session/host_session.h"
#include "simulated/kernel_image.h"
#include "simulated/simulated_target.h"
#include "support/linked_plugin.h"

#include <cstdint>
#include <string>
#include <vector>

// The menu labels of the eight views, in registration order.
namespace view_label {
constexpr char kTasks[] = "&Tasks";
constexpr char kSemaphore[] = "&Semaphore";
constexpr char kEventFlag[] = "&Event Flag";
constexpr char kDataQueue[] = "&Data Queue";
constexpr char kMailbox[] = "&MailBox";
constexpr char kMemoryPool[] = "Memory &Pool";
constexpr char kCyclic[] = "&Cyclic Handler";
constexpr char kSystem[] = "S&ystem";
} // namespace view_label

extern const char* const kAllViews[8];

class PluginWorld {
public:
    explicit PluginWorld(const KernelImageConfig& config = KernelImageConfig{});
    PluginWorld(const PluginWorld&) = delete;
    PluginWorld& operator=(const PluginWorld&) = delete;

    SimulatedTarget& Target() { return target_; }
    KernelImage& Image() { return image_; }
    HostSession& Session() { return plugin_.Session(); }

    // Starts the host and runs the handshake (BootDll codes 1 and 3); false
    // when the host could not start or the plug-in refused.
    bool Start();
    // BootDll codes 1 and 3 again while views may be open.
    void Reregister();

    // Opens a view by its menu label (null when no such view is registered).
    HostPane* Open(const std::string& label);
    void OpenAll();
    // Code 6 to every open view.
    void Stop() { Session().TargetStop(); }
    // Closes the open pane of this label (code 1).
    void Close(const std::string& label);

    // The open pane of this label, or null.
    HostPane* Pane(const std::string& label);
    PaneSnapshot Snapshot(const std::string& label);
    // Every cell text of one column, by title, top to bottom; empty when the
    // pane shows no table or has no such column.
    std::vector<std::string> Column(const std::string& label, const std::string& title);
    // One cell's text ("<no cell>" outside the table).
    std::string Text(const std::string& label, unsigned row, const std::string& title);

private:
    SimulatedTarget target_;
    KernelImage image_;
    LinkedPlugin plugin_; // after the target: views close while it still answers
};

// Every cell text of one column of a snapshot, by title, top to bottom;
// empty when the snapshot has no such column.
std::vector<std::string> ColumnTexts(const PaneSnapshot& snapshot, const std::string& title);
// One cell's text ("<no cell>" outside the table).
std::string CellText(const PaneSnapshot& snapshot, unsigned row, const std::string& title);

// A ready task named `name`.
TaskSpec ReadyTask(const std::string& name);
