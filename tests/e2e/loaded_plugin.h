// The stand-in host with the built plug-in library loaded the way a host
// debugger loads it, on a simulated target of the test's making: the
// fixture of the end-to-end tests.
#pragma once

#include "session/host_session.h"
#include "simulated/kernel_image.h"
#include "simulated/simulated_target.h"
#include "standin/plugin_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef std::vector<std::string> RowTexts;

constexpr char kCortexDevice[] = "STM32F103 (ARM Cortex-M3)";
constexpr char kArmDevice[] = "ARM926EJ-S";

class LoadedPlugin {
public:
    // Starts the session on `services` and loads and hands the plug-in over.
    explicit LoadedPlugin(TargetServices* services, const std::string& device = kCortexDevice) {
        std::string error;
        started_ = session_.Start(error);
        EXPECT_TRUE(started_) << error;
        session_.SetDeviceName(device);
        session_.SetTarget(services);
        loaded_ = library_.Load(CORVANE_PLUGIN_PATH, error);
        EXPECT_TRUE(loaded_) << error;
        if (started_ && loaded_) {
            HandshakeResult result = session_.Handshake(library_.BootDll());
            EXPECT_EQ(result.serviceRecordReply, 1);
            EXPECT_EQ(result.contextRecordReply, 1);
        }
    }
    // Closes every pane's view first, as a host does before it unloads.
    ~LoadedPlugin() {
        if (library_.BootDll() != nullptr) {
            session_.CloseAll();
        }
        library_.Unload();
    }

    bool Ready() const { return started_ && loaded_; }
    // True while the plug-in is still mapped into the process (an unload that
    // the loader refused, as it does for libraries with unique symbols).
    static bool StillMapped();
    HostSession& Session() { return session_; }
    PluginLibrary& Library() { return library_; }
    PaneServer& Server() { return session_.Server(); }

    HostPane* Open(const std::string& label) {
        HostPane* pane = session_.Open(label);
        EXPECT_NE(pane, nullptr) << label;
        return pane;
    }

    // The texts of every row the pane shows.
    std::vector<RowTexts> Rows(HostPane* pane) {
        std::vector<RowTexts> rows;
        if (pane == nullptr) {
            return rows;
        }
        for (const auto& row : session_.Snapshot(*pane).rows) {
            RowTexts texts;
            for (const CellView& cell : row) {
                texts.push_back(cell.text);
            }
            rows.push_back(texts);
        }
        return rows;
    }
    // The texts of one column of the pane, row by row.
    RowTexts Column(HostPane* pane, size_t column) {
        RowTexts texts;
        for (const RowTexts& row : Rows(pane)) {
            texts.push_back(column < row.size() ? row[column] : "<none>");
        }
        return texts;
    }
    std::string Render(HostPane* pane) { return pane == nullptr ? "" : session_.Render(*pane); }
    // The colour of every cell of a row (0 for none).
    std::vector<uint32_t> RowColours(HostPane* pane, size_t row) {
        std::vector<uint32_t> colours;
        const PaneSnapshot snapshot = session_.Snapshot(*pane);
        if (row < snapshot.rows.size()) {
            for (const CellView& cell : snapshot.rows[row]) {
                colours.push_back(cell.colour.value_or(0));
            }
        }
        return colours;
    }
    // The names of the commands the pane received, in order, since the log was cleared.
    std::vector<std::string> CommandsFor(HostPane* pane) {
        std::vector<std::string> names;
        for (const CommandRecord& record : Server().Log()) {
            if (pane != nullptr && record.target == pane->Address()) {
                names.push_back(record.name);
            }
        }
        return names;
    }

private:
    // Destroyed in reverse: the library is unloaded while the session lives.
    HostSession session_;
    PluginLibrary library_;
    bool started_ = false;
    bool loaded_ = false;
};

// A simulated target with a kernel image of the test's making.
struct TestKernel {
    explicit TestKernel(const KernelImageConfig& config = KernelImageConfig{}) : image(target, config) {}

    SimulatedTarget target;
    KernelImage image;
};

// "0x%.8X" of a value.
std::string Hex8(uint32_t value);
// A row of `columns` cells of "-".
RowTexts Dashes(size_t columns);
