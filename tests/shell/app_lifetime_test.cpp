#include "sample_target.h"
#include "shell/corvane_app.h"
#include "support/linked_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TEST(AppLifetime, InitInstanceZeroesVersionAndSizes) {
    KernelLayout& layout = theApp.Kernel().layout;
    std::memset(layout.kernelVer, 0xAB, sizeof layout.kernelVer);
    layout.idSize = layout.relTimeSize = layout.flgPtnSize = layout.waitQueueEntrySize = 7;

    EXPECT_TRUE(theApp.InitInstance());

    EXPECT_EQ(theApp.menuRoot, nullptr);
    for (uint8_t byte : layout.kernelVer) {
        EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(layout.idSize, 0);
    EXPECT_EQ(layout.relTimeSize, 0);
    EXPECT_EQ(layout.flgPtnSize, 0);
    EXPECT_EQ(layout.waitQueueEntrySize, 0);
}

size_t Detaches(const PaneServer& server) {
    return static_cast<size_t>(
        std::count_if(server.Log().begin(), server.Log().end(),
                      [](const CommandRecord& r) { return std::string(r.name) == "Detach"; }));
}

// ExitInstance frees the menu tree the provider built and destroys the open
// views, each detaching from its pane; a second one finds nothing left to
// free or detach (the sanitizer build sees a second free or a leak).
TEST(AppLifetime, ExitInstanceFreesTheMenuAndTheOpenViewsOnce) {
    SampleTarget sample;
    LinkedPlugin plugin;
    ASSERT_TRUE(plugin.Start(sample.Services(), "Cortex-M3"));
    HostSession& session = plugin.Session();
    ASSERT_FALSE(session.RequestMenu().empty());
    ASSERT_NE(theApp.menuRoot, nullptr);
    ASSERT_NE(session.Open("Tasks"), nullptr);
    ASSERT_NE(session.Open("System"), nullptr);
    session.Server().SetLogging(true);
    session.Server().ClearLog();

    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_EQ(theApp.menuRoot, nullptr);
    EXPECT_EQ(Detaches(session.Server()), 2u);

    session.Server().ClearLog();
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_TRUE(session.Server().Log().empty());
}

} // namespace
