/*
 * Turns menu labels into actions on the host session, and pane snapshots into plain cell texts
 * that a test can compare. Pane() does the lookup by label for Close() and Snapshot(), while
 * Column() and Text() take a new snapshot on each call and leave the search to ColumnTexts() and
 * CellText(). Those two also work on a snapshot the caller already holds, so several cells can be
 * read from the same moment.
 */
#include "plugin_world.h"

#include <algorithm>

const char* const kAllViews[8] = {view_label::kTasks,     view_label::kSemaphore, view_label::kEventFlag,
                                  view_label::kDataQueue, view_label::kMailbox,   view_label::kMemoryPool,
                                  view_label::kCyclic,    view_label::kSystem};

namespace {
constexpr char kDevice[] = "STM32F407 (ARM Cortex-M4)";
constexpr char kNoCell[] = "<no cell>";
} // namespace

// The image is built on target_, which must therefore stay declared before image_: members are
// constructed in declaration order.
PluginWorld::PluginWorld(const KernelImageConfig& config) : image_(target_, config) {}

bool PluginWorld::Start() {
    return plugin_.Start(target_, kDevice);
}

void PluginWorld::Reregister() {
    plugin_.Reregister();
}

HostPane* PluginWorld::Open(const std::string& label) {
    return Session().Open(label);
}

void PluginWorld::OpenAll() {
    for (const char* label : kAllViews) {
        Open(label);
    }
}

void PluginWorld::Close(const std::string& label) {
    Session().Close(Pane(label));
}

// The first pane with the label wins. The session keeps ownership, so callers must not delete the
// result.
HostPane* PluginWorld::Pane(const std::string& label) {
    for (auto& pane : Session().Panes()) {
        if (pane->label == label) {
            return pane.get();
        }
    }
    return nullptr;
}

PaneSnapshot PluginWorld::Snapshot(const std::string& label) {
    HostPane* pane = Pane(label);
    // A view that is not open gives an empty snapshot, so Column() returns no texts and Text()
    // returns kNoCell.
    return pane == nullptr ? PaneSnapshot{} : Session().Snapshot(*pane);
}

std::vector<std::string> PluginWorld::Column(const std::string& label, const std::string& title) {
    return ColumnTexts(Snapshot(label), title);
}

std::string PluginWorld::Text(const std::string& label, unsigned row, const std::string& title) {
    return CellText(Snapshot(label), row, title);
}

std::vector<std::string> ColumnTexts(const PaneSnapshot& snapshot, const std::string& title) {
    auto column = std::find_if(snapshot.columns.begin(), snapshot.columns.end(),
                               [&title](const ColumnView& view) { return view.title == title; });
    std::vector<std::string> texts;
    if (column == snapshot.columns.end()) {
        return texts;
    }
    // Cells are matched to titles by position, so each row needs a cell for every column up to
    // this one.
    const size_t index = static_cast<size_t>(column - snapshot.columns.begin());
    for (const auto& row : snapshot.rows) {
        texts.push_back(row[index].text);
    }
    return texts;
}

std::string CellText(const PaneSnapshot& snapshot, unsigned row, const std::string& title) {
    std::vector<std::string> texts = ColumnTexts(snapshot, title);
    // With three rows, row 2 is the last one read and row 3 gives kNoCell. An unknown title gives
    // it for every row.
    return row < texts.size() ? texts[row] : kNoCell;
}

TaskSpec ReadyTask(const std::string& name) {
    TaskSpec task;
    task.name = name;
    task.state = TaskState::kReady;
    return task;
}
