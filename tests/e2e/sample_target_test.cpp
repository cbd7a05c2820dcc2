#include "loaded_plugin.h"

#include "target/sample_target.h"

#include <iostream>

namespace {

TEST(SampleDump, Prints) {
    SampleTarget sample;
    LoadedPlugin plugin(&sample.Services());
    ASSERT_TRUE(plugin.Ready());
    const char* labels[] = {"Tasks",   "Semaphore",   "Event Flag",     "Data Queue",
                            "MailBox", "Memory Pool", "Cyclic Handler", "System"};
    std::vector<HostPane*> panes;
    for (const char* label : labels)
        panes.push_back(plugin.Open(label));
    for (HostPane* p : panes)
        std::cout << plugin.Render(p) << "\n";
    std::string error;
    sample.NextStop(1, error);
    plugin.Session().TargetStop();
    for (HostPane* p : panes)
        std::cout << plugin.Render(p) << "\n";
}

} // namespace
