/*
 * Calls PaneCallback directly with hand-built records, in the host's place. Code 511 hands the key
 * in cell 1 to the view named in cell 0, while code 3000 turns the record into an event and
 * returns the view's answer as 1 or 0; the other combinations tried here must return 0 and reach
 * no view. A context counts only while the installed registry lists it as open, so the fixture
 * opens its view first and the last test runs without a registry.
 */
#include "pane/pane_callback.h"
#include "pane_test_support.h"

namespace {

using namespace panetest;

// A callback record: the context in cell 0, the code's arguments after it.
struct CallbackRecord {
    BlockBytes bytes{};

    explicit CallbackRecord(const void* context) { PutPointer(bytes.data(), CellAt(0), context); }
    void Word(uint32_t cell, uint32_t value) { PutLe(bytes.data(), CellAt(cell), value, 4); }
    // Only the address of the text goes into the record, so the text must stay alive until the
    // callback has returned.
    void Value(uint32_t cell, uint64_t value, int32_t type, const char* text) {
        PutLe(bytes.data(), CellAt(cell), value, 8);
        PutLe(bytes.data(), CellAt(cell) + kTypeField, static_cast<uint32_t>(type), 4);
        PutPointer(bytes.data(), CellAt(cell) + kTextField, text);
    }
    const void* Address() const { return bytes.data(); }
};

class PaneCallbackTest : public testing::Test {
protected:
    void SetUp() override { views.Open(&view); }

    // The cast fixes which address identifies the view: the registry stores CSubscriberC pointers
    // and compares them as void pointers, so the same base must be used on both sides.
    const void* Context() const { return static_cast<const CSubscriberC*>(&view); }

    OpenViews views;
    RecordingView view;
};

TEST_F(PaneCallbackTest, SubscribeAddsTheKeyAndAnswersZero) {
    CallbackRecord record(Context());
    record.Word(1, 0xABC);
    EXPECT_EQ(PaneCallback(511, record.Address()), 0u);
    EXPECT_EQ(view.Subscribers(), std::vector<uint32_t>{0xABC});
}

TEST_F(PaneCallbackTest, EventFillsTheStaticItemAndValueAndAnswersTheView) {
    struct Case {
        const char* name;
        bool answer;
        const char* text;
        uint32_t result;
        const char* expectedText;
    };
    const Case cases[] = {
        {"AcceptedWithText", true, "event text", 1, "event text"},
        {"RefusedWithText", false, "other", 0, "other"},
        {"NullTextIsEmpty", true, nullptr, 1, ""},
    };
    // Preset to show what an event leaves alone in the shared value: its type, value bytes and
    // text are replaced, while storage and flag must survive each case.
    EventValue.storage = "kept";
    EventValue.flag = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.events.clear();
        view.answer = c.answer;
        CallbackRecord record(Context());
        record.Word(1, 6);
        record.Word(2, 0x1234);
        record.Value(3, 0x1122334455667788ull, kTypeUInt64, c.text);
        EXPECT_EQ(PaneCallback(3000, record.Address()), c.result);
        ASSERT_EQ(view.events.size(), 1u);
        const RecordingView::Event& event = view.events[0];
        EXPECT_EQ(event.code, 6u);
        // The view gets the address of one shared item carrying the handle from cell 2, so the
        // handle, not the pointer, tells which item an event concerns.
        EXPECT_EQ(event.item, &EventItem);
        EXPECT_EQ(event.itemHandle, 0x1234u);
        EXPECT_EQ(event.type, kTypeUInt64);
        EXPECT_EQ(event.value, 0x1122334455667788ull);
        EXPECT_EQ(event.text, c.expectedText);
        EXPECT_EQ(EventItem.Block().handle, 0x1234u);
        EXPECT_STREQ(EventValue.storage.GetString(), "kept");
        EXPECT_EQ(EventValue.flag, 7);
    }
}

TEST_F(PaneCallbackTest, AnythingElseAnswersZeroAndReachesNoView) {
    RecordingView closed; // never opened
    struct Case {
        const char* name;
        uint32_t code;
        const void* context;
        bool nullRecord;
    };
    const Case cases[] = {
        {"OtherCode", 2, Context(), false},
        {"CodeZero", 0, Context(), false},
        {"NextToSubscribe", 512, Context(), false},
        {"SubscribeForAViewNotOpen", 511, static_cast<const CSubscriberC*>(&closed), false},
        {"EventForAViewNotOpen", 3000, static_cast<const CSubscriberC*>(&closed), false},
        {"EventForAForeignContext", 3000, &closed.events, false},
        {"SubscribeWithNullContext", 511, nullptr, false},
        {"EventWithNullRecord", 3000, Context(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecord record(c.context);
        record.Word(1, 5);
        EXPECT_EQ(PaneCallback(c.code, c.nullRecord ? nullptr : record.Address()), 0u);
    }
    // Checked once after the loop: neither view is cleared between cases, so a stray event or key
    // from an earlier case would still be here.
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(view.Subscribers().empty());
    EXPECT_TRUE(closed.events.empty());
    EXPECT_TRUE(closed.Subscribers().empty());
}

TEST(PaneCallbackRegistry, WithoutRegistryNoContextIsAView) {
    // No OpenViews exists in this test, and the destructor of an earlier one has set the registry
    // back to null, so the result does not depend on test order.
    RecordingView view;
    CallbackRecord record(static_cast<const CSubscriberC*>(&view));
    record.Word(1, 5);
    EXPECT_EQ(PaneCallback(511, record.Address()), 0u);
    EXPECT_TRUE(view.Subscribers().empty());
}

} // namespace
