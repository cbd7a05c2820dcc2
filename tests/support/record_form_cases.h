// The host's "(text)" fields as the loaded plug-in reads them, in both forms
// a host may lay them out (TextForm): whether the device name makes the
// target a Cortex-M part, and whether discovery finds the kernel's members.
// Some cases put bytes in a field that are neither form (characters without
// an end, a pointer to memory that may not be touched, a text that runs into
// such memory): the plug-in must then answer "not Cortex-M" or "member not
// found", and never fault. Shared by the native end-to-end tests and the
// Windows check that runs them under Wine, where a wild read is a real
// access violation.
#pragma once

#include "guarded_page.h"
#include "simulated/kernel_image.h"
#include "simulated/simulated_target.h"
#include "standin/host_records.h"

#include <functional>
#include <string>
#include <vector>

// What a case runs on: a small kernel, the host's records, and a guarded page
// for texts that end where readable memory ends.
struct RecordFormWorld {
    RecordFormWorld();

    SimulatedTarget target;
    KernelImage image;
    HostRecords* records = nullptr; // the session's, set before `prepare` runs
    GuardedPage page;
};

// What the plug-in made of a case.
struct RecordFormResult {
    bool cortexM = false; // the Tasks pane shows the main stack word
    bool discovered = false;
};

struct RecordFormCase {
    std::string name;
    std::function<void(RecordFormWorld&)> prepare; // after the fields took their form
    bool cortexM;                                  // seen only when the kernel is discovered
    bool discovered;                               // the views fill

    bool Matches(const RecordFormResult& result) const {
        return result.discovered == discovered && (!discovered || result.cortexM == cortexM);
    }
    // The case's expectation and the result, for a failure message.
    std::string Describe(const RecordFormResult& result) const;
};

// The Cortex-M detection cases, then the discovery cases.
std::vector<RecordFormCase> RecordFormCases();

// Runs `c` with both kinds of field laid out in `form` on the plug-in library
// at `pluginPath`; false with `error` when the host could not start or the
// library could not be loaded.
bool RunRecordFormCase(const RecordFormCase& c, TextForm form, const std::string& pluginPath,
                       RecordFormResult& result, std::string& error);

const char* TextFormName(TextForm form);
