// Opens, refreshes and closes all eight views a thousand times on the sample
// target: every open creates exactly one table and one item per cell,
// refreshes create none, and the heap in use after the cycles is what it was
// after a warm-up (under AddressSanitizer, LeakSanitizer also checks at exit
// that nothing is left unfreed). Views that stay open over a thousand stops,
// each followed by a host event on a cell, do not grow either.
#include "plugin_world.h"

#include "sample_target.h"
#include "shell/boot_dll.h"
#include "shell/corvane_app.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr unsigned kCycles = 1000;
constexpr unsigned kStops = 1000;
constexpr unsigned kWarmUpStops = 50;
// The event code of a target stop, as the host reports it on a pane.
constexpr uint32_t kTargetStopEvent = 6;
// The host's pane server keeps every item it ever served, so the host is
// started anew every batch and measured only between batches, when it is gone.
constexpr unsigned kCyclesPerHost = 50;
constexpr unsigned kWarmUpHosts = 1;
// Room for allocator bookkeeping that is no growth of ours.
constexpr size_t kHeapTolerance = 4096;

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Items the server created for the open panes since they were attached.
size_t PaneItems(HostSession& session) {
    size_t items = 0;
    for (auto& pane : session.Panes()) {
        if (const ServedPane* served = session.Server().FindPane(pane->Address())) {
            items += served->items.size();
        }
    }
    return items;
}

// One table item plus one item per cell, for every pane that shows a table.
size_t ShownItems(HostSession& session) {
    size_t items = 0;
    for (auto& pane : session.Panes()) {
        PaneSnapshot snapshot = SnapshotPane(session.Server(), pane->Address());
        if (snapshot.hasTable) {
            items += 1 + snapshot.rows.size() * snapshot.columns.size();
        }
    }
    return items;
}

class OpenCloseCycles : public ::testing::Test {
protected:
    // A host on the sample target without logs, after the handshake.
    void Start(HostSession& session) {
        std::string error;
        ASSERT_TRUE(session.Start(error)) << error;
        session.SetLogging(false);
        session.SetTarget(&sample_.Services());
        session.Handshake(&BootDll);
    }

    void SetUp() override { theApp.InitInstance(); }
    void TearDown() override {
        theApp.ExitInstance();
        BootDll(boot_code::kHostApi, nullptr);
        theApp.m_pMainWnd = nullptr;
    }

    // One host: the handshake, then `cycles` times all eight views opened,
    // refreshed at a target stop and closed. The items of the open panes go
    // to `perCycle` (the first cycle ever sets it, later ones must match it).
    void RunHost(unsigned cycles) {
        HostSession session;
        ASSERT_NO_FATAL_FAILURE(Start(session));
        std::string error;
        ASSERT_EQ(session.Registrations().Views().size(), std::size(kAllViews));

        for (unsigned cycle = 0; cycle < cycles; ++cycle) {
            for (const char* label : kAllViews) {
                ASSERT_NE(session.Open(label), nullptr) << label;
            }
            ASSERT_TRUE(sample_.NextStop(++stops_, error)) << error;
            session.TargetStop();
            const size_t created = PaneItems(session);
            if (perCycle_ == 0) {
                ASSERT_EQ(created, ShownItems(session));
                perCycle_ = created;
            }
            ASSERT_EQ(created, perCycle_) << "cycle " << cycle;
            session.CloseAll();
        }
    }

    SampleTarget sample_;
    unsigned stops_ = 0;
    size_t perCycle_ = 0;
};

TEST_F(OpenCloseCycles, ThousandCyclesOfAllViewsNeitherLeakNorGrow) {
    const unsigned hosts = kCycles / kCyclesPerHost;
    size_t warmHeap = 0;
    for (unsigned host = 0; host < hosts; ++host) {
        RunHost(kCyclesPerHost);
        ASSERT_FALSE(HasFatalFailure()) << "host " << host;
        if (host + 1 == kWarmUpHosts) {
            warmHeap = HeapInUse();
        }
    }
    const size_t heap = HeapInUse();
    EXPECT_GT(perCycle_, std::size(kAllViews)) << "every view shows a table of cells";
    EXPECT_LE(heap, warmHeap + kHeapTolerance) << "heap in use grew from " << warmHeap << " to " << heap;
    EXPECT_EQ(theApp.tskView, nullptr);
    EXPECT_EQ(theApp.sysView, nullptr);
}

TEST_F(OpenCloseCycles, ThousandStopsOfOpenViewsDoNotGrow) {
    HostSession session;
    ASSERT_NO_FATAL_FAILURE(Start(session));
    std::string error;
    for (const char* label : kAllViews) {
        ASSERT_NE(session.Open(label), nullptr) << label;
    }
    const size_t items = PaneItems(session);
    ASSERT_EQ(items, ShownItems(session));

    size_t warmHeap = 0;
    for (unsigned stop = 1; stop <= kStops; ++stop) {
        ASSERT_TRUE(sample_.NextStop(++stops_, error)) << error;
        session.TargetStop();
        for (auto& pane : session.Panes()) {
            const ServedPane* served = session.Server().FindPane(pane->Address());
            ASSERT_NE(served, nullptr);
            const uint32_t item = served->items[stop % served->items.size()];
            session.Server().SendEvent(pane->Address(), kTargetStopEvent, item, HostValue::Text("event"));
        }
        if (stop == kWarmUpStops) {
            warmHeap = HeapInUse();
        }
    }
    const size_t heap = HeapInUse();
    EXPECT_EQ(PaneItems(session), items) << "refreshes create no items";
    EXPECT_LE(heap, warmHeap + kHeapTolerance) << "heap in use grew from " << warmHeap << " to " << heap;
    session.CloseAll();
}

} // namespace
