// The dump of a stop, gathered from the target: its registers as its server
// gave them and the memory that matters, read through the stop's memory path:
//
//   - every writable section of the program (data, zeros, stacks, heaps
//     that are sections),
//   - every range the plug-in's views read at the stop (the kernel's tables,
//     wherever they lie, also constant ones in flash), and
//   - every task's stack, from the Tasks pane's Stack Base and Stack Size,
//
// but nothing in the Cortex-M's device regions (peripherals, the system
// control space), whose reads can change the device. Bytes the target
// refuses are left out; the threads for core readers are the running one
// with the processor's registers and every task with a saved context.
#pragma once

#include "core_dump.h"
#include "host_session.h"
#include "panes/pane_render.h"
#include "target/target_source.h"

#include <cstdint>
#include <string>
#include <vector>

struct AddressRange {
    uint32_t address = 0;
    uint32_t size = 0;
};

// What the plug-in's views showed and read at the stop.
struct StopViews {
    std::vector<AddressRange> reads;
    PaneSnapshot tasks; // no table: no Tasks view, or no kernel found
};

// Refreshes every view the plug-in has at this stop, opening those not open.
StopViews RefreshEveryView(HostSession& session);

// The memory a dump of the stop holds, by address, disjoint.
std::vector<AddressRange> PlanDumpMemory(const ProgramFacts& program, const StopViews& views);

struct CaptureSummary {
    uint64_t bytes = 0;   // saved
    uint64_t refused = 0; // the target would not read
};

// The dump of the stop. False with a one-line reason when there is more
// memory to save than a dump holds.
bool CaptureDump(TargetServices& memory, const ProgramFacts& program, const StopRegisters& registers,
                 const StopViews& views, CoreDump& dump, CaptureSummary& summary, std::string& error);
