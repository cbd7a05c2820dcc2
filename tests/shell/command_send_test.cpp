/*
 * Checks that SendCommand passes a command code and a parameter block to the application's main
 * window as one view-pool message and returns the window's reply. BootDll installs that window
 * from the host's context record, and the handler set on it supplies the reply. The last test
 * checks the registered message numbers.
 */
#include "support/in_process_host.h"

#include "pane/command_send.h"
#include "pane/registered_messages.h"
#include "shell/corvane_app.h"

namespace {

TEST(CommandSend, ReachesTheMainWindowAsViewPoolWithCodeAndBlock) {
    InProcessHost host;
    ASSERT_TRUE(host.Created());
    ASSERT_EQ(BootDll(3, host.Records().ContextRecord()), 1);
    // Drops whatever arrived during setup, so that the count below covers the command alone.
    host.Window().Messages().clear();
    // Replying code + 1 shows that the result, 538 for 537, comes from the handler.
    host.Window().SetViewPoolHandler([](uint32_t code, uint32_t) { return static_cast<LRESULT>(code + 1); });

    int block = 0;
    EXPECT_EQ(SendCommand(537, &block), 538);

    ASSERT_EQ(host.Window().Messages().size(), 1u);
    const ReceivedMessage& message = host.Window().Messages()[0];
    EXPECT_EQ(message.name, "AFX_WM_VIEW_POOL");
    EXPECT_EQ(message.message, registeredMessages.viewPool);
    EXPECT_EQ(message.wParam, 537u);
    EXPECT_EQ(message.lParam, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&block)));
    theApp.m_pMainWnd = nullptr;
}

TEST(CommandSend, WithoutMainWindowSendsNothingAndRepliesZero) {
    InProcessHost host;
    ASSERT_TRUE(host.Created());
    theApp.m_pMainWnd = nullptr;
    // Would reply 1 if it were reached, so a result of 0 shows that nothing was sent.
    host.Window().SetViewPoolHandler([](uint32_t, uint32_t) { return static_cast<LRESULT>(1); });

    int block = 0;
    EXPECT_EQ(SendCommand(501, &block), 0);
    EXPECT_TRUE(host.Window().Messages().empty());
}

TEST(RegisteredMessages, AreDistinctAndInTheRegisteredRange) {
    const UINT numbers[] = {registeredMessages.treeListPane, registeredMessages.viewPool,
                            registeredMessages.setCallback};
    for (UINT number : numbers) {
        EXPECT_GE(number, 0xC000u);
        EXPECT_LE(number, 0xFFFFu);
    }
    EXPECT_NE(numbers[0], numbers[1]);
    EXPECT_NE(numbers[1], numbers[2]);
    EXPECT_NE(numbers[0], numbers[2]);
    // Windows compares these names without regard to case, so the lower-case spelling yields the
    // same number.
    EXPECT_EQ(RegisterWindowMessageA("afx_wm_view_pool"), registeredMessages.viewPool);
}

} // namespace
