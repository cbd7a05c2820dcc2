/*
 * Checks a view's subscriber list and the notification walk over it. Each subscribed key is sent
 * command 3000 with the event code, the item's handle and a value; if the reply is zero and there
 * is an item, the item's original value is written back before the walk goes on. The fixture's two
 * records serve as the item's current and original values, and the tests judge the walk by the
 * order of the codes the host recorded.
 */
#include "pane/property.h"
#include "pane/subscriber.h"
#include "pane_test_support.h"

namespace {

using namespace panetest;

constexpr uint32_t kItem = 0x900;
constexpr uint32_t kEventCode = 6;

TEST(SubscriberList, SubscribeKeepsOrderWithoutDuplicates) {
    RecordingView view;
    view.Subscribe(3);
    view.Subscribe(1);
    view.Subscribe(3);
    view.Subscribe(2);
    // The second 3 is dropped and the first keeps its place, so keys are notified in the order of
    // their first subscription.
    EXPECT_EQ(view.Subscribers(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST(SubscriberList, UnsubscribeRemovesOnlyThatKey) {
    RecordingView view;
    view.Subscribe(10);
    view.Subscribe(20);
    view.Subscribe(30);
    view.Unsubscribe(20);
    EXPECT_EQ(view.Subscribers(), (std::vector<uint32_t>{10, 30}));
    // Removing a key that was never subscribed leaves the list as it is.
    view.Unsubscribe(99);
    EXPECT_EQ(view.Subscribers(), (std::vector<uint32_t>{10, 30}));
}

class NotifyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Created());
        value.SetString("new");
        value.text = "note";
        // Set after SetString, which would make the type kTypeString. It differs from the
        // kTypeULong of the current record, so the type in cell 2 tells which of the two was used.
        value.type = kTypeInt; // the given value's own type
        current.Set(0, kTypeULong, "current");
        original.Set(Address(kOriginal), kTypeString, "orig");
    }

    // Answers 2036 and 2037 with the records, 3000 by `notifyReplies` in turn.
    void ScriptReplies(std::vector<LRESULT> notifyReplies) {
        // The counter lives inside the lambda, hence mutable, and starts again with each
        // ScriptReplies call. Once the list is used up, a 3000 gets 0, which counts as a refusal.
        host.SetReply([this, notifyReplies, n = size_t(0)](const SentCommand& command) mutable -> LRESULT {
            if (command.code == 2036) {
                return current.Reply();
            }
            if (command.code == 2037) {
                return original.Reply();
            }
            if (command.code == 3000 && n < notifyReplies.size()) {
                return notifyReplies[n++];
            }
            return 0;
        });
    }

    static constexpr const char* kOriginal = "original";
    ScriptedHost host;
    RecordingView view;
    CPropertyC item{kItem};
    CVariantC value;
    HostRecord current;
    HostRecord original;
};

TEST_F(NotifyTest, NoSubscribersAndNoItemSendsNothing) {
    view.Notify(kEventCode, nullptr, value);
    EXPECT_TRUE(host.Commands().empty());
}

TEST_F(NotifyTest, NoSubscribersWithItemAsksTheValueOnce) {
    ScriptReplies({});
    view.Notify(kEventCode, &item, value);
    // The current value is requested before the walk, so the request goes out even when there is
    // no key to notify.
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{2036});
}

TEST_F(NotifyTest, WithoutItemSendsHandleZeroToEveryKeyAndNeverRestores) {
    view.Subscribe(0x51);
    view.Subscribe(0x52);
    std::vector<std::string> texts; // read while the command is handled
    host.SetReply([&](const SentCommand& command) {
        // The cell holds a 32-bit address of text that lives only while Notify runs, so the
        // characters are copied into a std::string here.
        texts.push_back(reinterpret_cast<const char*>(static_cast<uintptr_t>(command.Text(2))));
        return LRESULT(0);
    });
    view.Notify(kEventCode, nullptr, value);
    EXPECT_EQ(texts, (std::vector<std::string>{"note", "note"}));
    // Both replies were 0. With an item that would lead to 2037 and 2015; without one there is
    // nothing to restore.
    ASSERT_EQ(host.Codes(), (std::vector<uint32_t>{3000, 3000}));
    const uint32_t keys[] = {0x51, 0x52};
    for (size_t i = 0; i < 2; ++i) {
        const SentCommand& sent = host.Commands()[i];
        EXPECT_EQ(sent.Handle(), keys[i]);
        EXPECT_EQ(sent.Type(0), kTypeInt);
        EXPECT_EQ(sent.Word(0), kEventCode);
        EXPECT_EQ(sent.Type(1), kTypeULong);
        EXPECT_EQ(sent.Word(1), 0u);
        EXPECT_EQ(sent.Type(2), kTypeInt);
        // The given value's bytes, but the text of a local copy.
        EXPECT_EQ(sent.Word(2), Address(value.storage.GetString()));
        EXPECT_NE(sent.Text(2), Address(value.text.GetString()));
    }
}

TEST_F(NotifyTest, RefusalRestoresTheOriginalBeforeTheNextSubscriber) {
    view.Subscribe(0x61);
    view.Subscribe(0x62);
    ScriptReplies({0, 1});
    view.Notify(kEventCode, &item, value);
    // 2036 gets the current value, 0x61 refuses the first 3000, 2037 fetches the original, 2015
    // writes it back, and only then is 0x62 notified. The current value is not requested again for
    // the second key.
    ASSERT_EQ(host.Codes(), (std::vector<uint32_t>{2036, 3000, 2037, 2015, 3000}));

    const SentCommand& notify = host.Commands()[1];
    EXPECT_EQ(notify.Word(1), kItem);
    EXPECT_EQ(notify.Type(2), kTypeULong); // type of the item's current value
    const SentCommand& restore = host.Commands()[3];
    EXPECT_EQ(restore.Handle(), kItem);
    EXPECT_EQ(restore.Type(0), kTypeString);
    EXPECT_EQ(restore.Word(0), Address(kOriginal));
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(restore.Text(0))), "orig");
    EXPECT_EQ(restore.Type(1), kTypeBool);
    EXPECT_EQ(restore.Fields().U8(CellAt(1)), 1);
    EXPECT_EQ(host.Commands()[4].Handle(), 0x62u);
}

TEST_F(NotifyTest, KeySubscribedDuringTheWalkIsNotifiedInIt) {
    OpenViews views;
    views.Open(&view);
    view.Subscribe(1);
    // While handling the first 3000, the host adds a key through the callback.
    host.SetReply([this](const SentCommand& command) -> LRESULT {
        if (command.code == 3000 && command.Handle() == 1) {
            // The walk must cope with a list that grows and moves under it: iterators kept across
            // the send would be invalid, and a count taken at the start would stop after key 1.
            for (uint32_t key = 2; key < 40; ++key) { // enough to move the list's storage
                BlockBytes callback{};
                // The cast comes before the address is stored, because the base part of an object
                // may lie at a different address and a raw pointer in a block can't be adjusted
                // later.
                PutPointer(callback.data(), CellAt(0), static_cast<const CSubscriberC*>(&view));
                PutLe(callback.data(), CellAt(1), key, 4);
                PaneCallback(511, callback.data());
            }
        }
        return 1;
    });
    view.Notify(kEventCode, nullptr, value);
    std::vector<uint32_t> notified;
    for (const SentCommand& command : host.Commands()) {
        notified.push_back(command.Handle());
    }
    std::vector<uint32_t> expected;
    for (uint32_t key = 1; key < 40; ++key) {
        expected.push_back(key);
    }
    EXPECT_EQ(notified, expected);
}

TEST_F(NotifyTest, WithoutMainWindowNothingIsSentEvenOnFallback) {
    view.Subscribe(1);
    view.Subscribe(2);
    host.RemoveMainWindow();
    // The item is passed so that the request for its value meets the missing window too, not just
    // the two notifications.
    view.Notify(kEventCode, &item, value);
    EXPECT_TRUE(host.Commands().empty());
    EXPECT_TRUE(host.Window().Messages().empty());
}

} // namespace
