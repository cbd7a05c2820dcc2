// The largest tables a kernel can ask for (65,535 objects of one kind, a
// dozen columns) must be built without a slowdown that grows with the square
// of the item count: the host would appear to hang.
#include "pane/tree_list_pane.h"
#include "shell/corvane_app.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// About what a full census of tasks creates (65,535 rows of 11 cells).
constexpr unsigned kItems = 720000;
// Linear creation takes well under a second even under AddressSanitizer;
// growing the proxy list one slot at a time takes minutes. The time is the
// process's own processor time, which other work on the machine does not
// stretch (a loaded host took 11 s of wall time under AddressSanitizer).
constexpr double kLimitSeconds = 10;

double ProcessorSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

TEST(LargeTable, ItemProxiesForAFullCensusAreCreatedInLinearTime) {
    // No main window: nothing is sent and every reply counts as 0, so only
    // the pane proxy's own bookkeeping is timed.
    theApp.m_pMainWnd = nullptr;
    CTreeListPaneC pane;
    const double start = ProcessorSeconds();
    for (unsigned i = 0; i < kItems; ++i) {
        ASSERT_NE(pane.CreateItem("", "", nullptr, 0), nullptr);
    }
    const double elapsed = ProcessorSeconds() - start;
    EXPECT_EQ(pane.ItemCount(), kItems);
    EXPECT_LT(elapsed, kLimitSeconds) << elapsed << " s of processor time for " << kItems << " items";
}

} // namespace
