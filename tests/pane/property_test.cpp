/*
 * Checks which commands a property proxy sends to a scripted host, how it turns each reply into a
 * return value, and how it caches the values the host hands back as records. For each test the
 * fixture builds a fresh host and proxy; the test then scripts the replies, calls the proxy and
 * inspects the recorded commands. The reply lambdas capture by reference, so changing a local
 * variable or record changes what the host answers next.
 */
#include "pane/property.h"
#include "pane_test_support.h"

#include <functional>

namespace {

using namespace panetest;

constexpr uint32_t kItem = 0x4242;

class PropertyTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Created()); }

    ScriptedHost host;
    CPropertyC item{kItem};
};

struct RequestCase {
    const char* name;
    uint32_t code;
    std::function<LRESULT(CPropertyC&)> send; // the result, as a number
    LRESULT reply;
    LRESULT result;
    // The loop below acts on exactly "L" and "b"; the two cells of SetValue are examined in the
    // test that follows it.
    const char* cells; // the types expected in cells 0..: a letter per cell
};

const CPropertyC kOther(0x77);

TEST_F(PropertyTest, EachCommandTargetsTheItemAndConvertsItsReply) {
    const RequestCase cases[] = {
        {"Request2003", 2003, [](CPropertyC& p) { return LRESULT(p.Request2003(kOther)); }, 5, 1, "L"},
        {"Request2003Refused", 2003, [](CPropertyC& p) { return LRESULT(p.Request2003(kOther)); }, 0, 0, "L"},
        {"Request2011", 2011, [](CPropertyC& p) { return p.Request2011(); }, 7, 7, ""},
        {"Request2028", 2028, [](CPropertyC& p) { return LRESULT(p.Request2028()); }, 9, 1, ""},
        {"Request2029", 2029, [](CPropertyC& p) { return p.Request2029(1); }, 6, 6, "b"},
        {"Request2013", 2013, [](CPropertyC& p) { return LRESULT(p.Request2013()); }, 0, 0, ""},
        {"SetValue", 2015, [](CPropertyC& p) { return p.SetValue(CVariantC(), 1); }, 3, 3, "xb"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.Forget();
        host.SetReply([&](const SentCommand&) { return c.reply; });
        // Yes-or-no requests reduce the reply to 0 or 1, so Request2003 turns 5 into 1, while
        // Request2011 passes its 7 through unchanged.
        EXPECT_EQ(c.send(item), c.result);
        // An ASSERT, because the next line indexes the first command and needs it to exist.
        ASSERT_EQ(host.Codes(), std::vector<uint32_t>{c.code});
        const SentCommand& sent = host.Commands()[0];
        EXPECT_EQ(sent.blockAddress, Address(&item.Block()));
        EXPECT_EQ(sent.Handle(), kItem);
        if (std::string(c.cells) == "L") {
            EXPECT_EQ(sent.Type(0), kTypeULong);
            EXPECT_EQ(sent.Word(0), 0x77u);
        }
        if (std::string(c.cells) == "b") {
            EXPECT_EQ(sent.Type(0), kTypeBool);
            // A bool fills one byte of the cell, so the rest of the word is masked off: it may
            // hold what an earlier command left there.
            EXPECT_EQ(sent.Word(0) & 0xFF, 1u);
        }
    }
}

TEST_F(PropertyTest, SetValueLoadsTheValueIntoCellZeroAndTheFlagIntoCellOne) {
    CVariantC value;
    value.SetString("new text");
    value.text = "shown";
    item.SetValue(value, 1);
    ASSERT_EQ(host.Commands().size(), 1u);
    const SentCommand& sent = host.Commands()[0];
    EXPECT_EQ(sent.code, 2015u);
    EXPECT_EQ(sent.Type(0), kTypeString);
    // Both pointers lead into the caller's value, not into a copy, so that value has to outlive
    // the handling of the command.
    EXPECT_EQ(sent.Word(0), Address(value.storage.GetString()));
    EXPECT_EQ(sent.Text(0), Address(value.text.GetString()));
    EXPECT_EQ(sent.Type(1), kTypeBool);
    EXPECT_EQ(sent.Fields().U8(CellAt(1)), 1);
}

TEST_F(PropertyTest, SameRecordAddressGivesTheSameValueRefreshedInPlace) {
    HostRecord record;
    record.Set(41, kTypeInt, "first");
    host.SetReply([&](const SentCommand&) { return record.Reply(); });

    CVariantC* first = item.GetValue();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ByteRecord(first->value).U64(0), 41u);
    EXPECT_EQ(first->type, kTypeInt);
    EXPECT_STREQ(first->text.GetString(), "first");

    // The record changes but keeps its address, as when the host updates it in place. The cached
    // value must be overwritten: 41 becomes 42, and the null text must give an empty string
    // instead of leaving "first".
    record.Set(42, kTypeUInt, nullptr);
    CVariantC* second = item.GetOriginalValue();
    // GetOriginalValue shares the cache with GetValue, so the same record address yields the same
    // object whichever request returned it.
    EXPECT_EQ(second, first);
    EXPECT_EQ(ByteRecord(first->value).U64(0), 42u);
    EXPECT_EQ(first->type, kTypeUInt);
    EXPECT_STREQ(first->text.GetString(), "");
    EXPECT_EQ(item.CachedValueCount(), 1u);
    EXPECT_EQ(host.Codes(), (std::vector<uint32_t>{2036, 2037}));
}

TEST_F(PropertyTest, DifferentRecordsGiveDifferentValuesUntilClear) {
    HostRecord a;
    HostRecord b;
    a.Set(1, kTypeInt, "a");
    b.Set(2, kTypeInt, "b");
    const HostRecord* next = &a;
    host.SetReply([&](const SentCommand&) { return next->Reply(); });
    CVariantC* first = item.GetValue();
    next = &b;
    CVariantC* second = item.GetValue();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->text.GetString(), "a");
    EXPECT_STREQ(second->text.GetString(), "b");
    EXPECT_EQ(item.CachedValueCount(), 2u);
    // Going back to the first record shows that the cache keeps an entry per address and not just
    // the latest one.
    next = &a;
    EXPECT_EQ(item.GetValue(), first);
    next = &b;
    EXPECT_EQ(item.GetValue(), second);

    item.Clear();
    EXPECT_EQ(item.CachedValueCount(), 0u);
    item.Clear(); // clearing an empty item is harmless
    EXPECT_EQ(item.CachedValueCount(), 0u);
    EXPECT_EQ(host.Commands().size(), 4u); // Clear sends nothing
}

TEST_F(PropertyTest, StringRecordKeepsTheHostPointerAndLeavesStorageAlone) {
    static const char kHostString[] = "host owned";
    HostRecord record;
    record.Set(Address(kHostString), kTypeString, nullptr);
    host.SetReply([&](const SentCommand&) { return record.Reply(); });
    CVariantC* value = item.GetValue();
    ASSERT_NE(value, nullptr);
    // Unlike SetString, reading a string record makes no copy: the value is usable only as long as
    // the host keeps its string.
    EXPECT_EQ(ByteRecord(value->value).U32(0), Address(kHostString));
    EXPECT_TRUE(value->storage.IsEmpty());
}

TEST_F(PropertyTest, ZeroReplyOrNoMainWindowGivesNoValue) {
    EXPECT_EQ(item.GetValue(), nullptr);
    EXPECT_EQ(item.GetOriginalValue(), nullptr);
    EXPECT_EQ(item.CachedValueCount(), 0u);

    host.Forget();
    host.RemoveMainWindow();
    // A non-zero reply would make Request2028 true, so the results below can only come from the
    // missing window.
    host.SetReply([](const SentCommand&) { return LRESULT(1); });
    EXPECT_EQ(item.GetValue(), nullptr);
    EXPECT_FALSE(item.Request2028());
    EXPECT_TRUE(host.Commands().empty());
}

} // namespace
