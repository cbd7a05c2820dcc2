/*
 * Checks the commands a tree list pane proxy sends, the cells they carry, and the lifetime of the
 * item proxies it makes from the replies. The fixture's host answers by command code and first
 * runs an optional hook, which lets a test look at the pane's state in the middle of a command.
 * Proxies made by CreateTable and CreateItem belong to the pane until Attach, Detach or Clear
 * deletes them; the root item is held apart and survives Clear.
 */
#include "pane/pane_callback.h"
#include "pane/registered_messages.h"
#include "pane/tree_list_pane.h"
#include "pane_test_support.h"

#include <functional>

namespace {

using namespace panetest;

constexpr uint32_t kPane = 0xCAFE0;
constexpr uint32_t kTableHandle = 0x10;
constexpr uint32_t kCellHandle = 0x11;
constexpr LRESULT kAttachReply = 0x561;

// Named arrays give each text one fixed address, which the tests compare with the pointer in a
// cell. Two equal string literals need not share an address.
const char kName[] = "name";
const char kTitle[] = "Title";
const char kEmpty[] = "";

class TreeListPaneTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Created());
        host.SetReply([this](const SentCommand& command) { return Answer(command); });
    }

    LRESULT Answer(const SentCommand& command) {
        // Runs before the reply is returned, so the hook sees the pane as it was when the command
        // was sent, before the reply has any effect on it.
        if (onCommand) {
            onCommand(command);
        }
        switch (command.code) {
        case 555:
            // The table and the cell get different handles, so a command that mixed them up would
            // fail the comparison of its cells.
            return kTableHandle;
        case 537:
            return kCellHandle;
        case 551:
            return 1;
        case 561:
            return kAttachReply;
        default:
            return 0;
        }
    }

    ScriptedHost host;
    CTreeListPaneC pane;
    std::function<void(const SentCommand&)> onCommand;
};

struct ExpectedCell {
    int32_t type;
    // The low 32 bits of the cell's value: a number, a handle or an address. Signed numbers appear
    // in two's complement.
    uint32_t word;
};

struct CommandCase {
    const char* name;
    // Takes the pane, a table and a cell; the generic lambdas leave the parameters they don't need
    // unnamed.
    std::function<void(CTreeListPaneC&, const CPropertyC*, const CPropertyC*)> send;
    uint32_t code;
    std::vector<ExpectedCell> cells;
};

TEST_F(TreeListPaneTest, EachCommandCarriesItsCellsWithThePaneAsHandle) {
    // Gives the pane its handle, which each command below must carry. The null context keeps
    // callback registration out of it.
    pane.Attach(kPane, nullptr, 0);
    const CPropertyC* table = pane.CreateTable(kName, 3, 2, 0);
    const CPropertyC* cell = pane.CreateItem(kEmpty, kEmpty, nullptr, 0);
    // The -2 given to SetItemColor is expected as 0xFFFFFFFE, and a null string as a string cell
    // with word 0. Detach has to stay last, because it deletes the proxies that table and cell
    // point to.
    const CommandCase cases[] = {
        {"Refresh", [](CTreeListPaneC& p, auto, auto) { p.Refresh(); }, 501, {}},
        {"Update", [](CTreeListPaneC& p, auto, auto) { p.Update(1); }, 502, {{kTypeBool, 1}}},
        {"AddItem", [](CTreeListPaneC& p, auto t, auto) { p.AddItem(t); }, 514, {{kTypeULong, kTableHandle}}},
        {"SetItemColor",
         [](CTreeListPaneC& p, auto, auto c) { p.SetItemColor(c, -2); },
         516,
         {{kTypeULong, kCellHandle}, {kTypeLong, 0xFFFFFFFE}}},
        {"ResetItemColor",
         [](CTreeListPaneC& p, auto, auto c) { p.ResetItemColor(c); },
         519,
         {{kTypeULong, kCellHandle}}},
        {"CreateItem",
         [](CTreeListPaneC& p, auto, auto) { p.CreateItem(kName, kEmpty, nullptr, 9); },
         537,
         {{kTypeString, Address(kName)}, {kTypeString, Address(kEmpty)}, {kTypeString, 0}, {kTypeULong, 9}}},
        {"SetTableItem",
         [](CTreeListPaneC& p, auto t, auto c) { p.SetTableItem(t, c, 2, 1); },
         551,
         {{kTypeULong, kTableHandle}, {kTypeULong, kCellHandle}, {kTypeUInt, 2}, {kTypeUInt, 1}}},
        {"SetColumnTitle",
         [](CTreeListPaneC& p, auto t, auto) { p.SetColumnTitle(t, 1, kTitle); },
         553,
         {{kTypeULong, kTableHandle}, {kTypeUInt, 1}, {kTypeString, Address(kTitle)}}},
        {"SetColumnWidth",
         [](CTreeListPaneC& p, auto t, auto) { p.SetColumnWidth(t, 1, 120); },
         554,
         {{kTypeULong, kTableHandle}, {kTypeUInt, 1}, {kTypeUInt, 120}}},
        {"CreateTable",
         [](CTreeListPaneC& p, auto, auto) { p.CreateTable(kName, 5, 2, 0); },
         555,
         {{kTypeString, Address(kName)}, {kTypeUInt, 5}, {kTypeUInt, 2}, {kTypeULong, 0}}},
        {"RemoveAllItems", [](CTreeListPaneC& p, auto, auto) { p.RemoveAllItems(); }, 556, {}},
        {"Detach",
         [](CTreeListPaneC& p, auto, auto) { p.Detach(kName); },
         562,
         {{kTypeULong, Address(kName)}}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.Forget();
        c.send(pane, table, cell);
        ASSERT_EQ(host.Codes(), std::vector<uint32_t>{c.code});
        const SentCommand& sent = host.Commands()[0];
        EXPECT_EQ(sent.blockAddress, Address(&pane.Block()));
        EXPECT_EQ(sent.Handle(), kPane);
        // The pane reuses one block for all its commands, so cells beyond the listed ones may hold
        // leftovers and are not compared.
        for (uint32_t k = 0; k < c.cells.size(); ++k) {
            EXPECT_EQ(sent.Type(k), c.cells[k].type) << "cell " << k;
            // A one-byte value leaves the cell's other value bytes as they were.
            const uint32_t mask = c.cells[k].type == kTypeBool ? 0xFFu : 0xFFFFFFFFu;
            // For example, cell 0 still holds the address of kEmpty from CreateItem when Update(1)
            // writes its single byte, so only the low byte can be expected to be 1.
            EXPECT_EQ(sent.Word(k) & mask, c.cells[k].word) << "cell " << k;
        }
    }
}

TEST_F(TreeListPaneTest, AttachWithoutContextSendsOnlyAttach) {
    EXPECT_EQ(pane.Attach(kPane, nullptr, 7), kAttachReply);
    ASSERT_EQ(host.Codes(), std::vector<uint32_t>{561});
    EXPECT_EQ(host.Commands()[0].Handle(), kPane);
    EXPECT_EQ(host.Commands()[0].Type(0), kTypeULong);
    EXPECT_EQ(host.Commands()[0].Word(0), 7u);
}

TEST_F(TreeListPaneTest, AttachWithContextRegistersTheCallbackFirst) {
    // The context is only recorded as an address and the callback is never run here, so a plain
    // int will do.
    int view = 0;
    pane.Attach(kPane, &view, 0);
    // Registration has to come first, so that the callback is already in place when the host
    // handles the attach.
    ASSERT_EQ(host.Codes(), (std::vector<uint32_t>{511, 561}));
    const SentCommand& registration = host.Commands()[0];
    EXPECT_EQ(registration.Handle(), kPane);
    EXPECT_EQ(registration.Type(0), kTypeULong);
    EXPECT_EQ(registration.Word(0), Address(&view));
    EXPECT_EQ(registration.Type(1), kTypeULong);
    EXPECT_EQ(registration.Word(1), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&PaneCallback)));
}

TEST_F(TreeListPaneTest, AttachDeletesEarlierItemsBeforeSending) {
    pane.CreateItem(kEmpty, kEmpty, nullptr, 0);
    ASSERT_NE(pane.FindItem(kCellHandle), nullptr);
    std::vector<size_t> itemsSeen;
    // Attach with a context sends two commands, and the hook counts the items at each. Two zeros
    // mean that the old items were gone before even the registration went out.
    onCommand = [&](const SentCommand&) { itemsSeen.push_back(pane.ItemCount()); };
    int view = 0;
    pane.Attach(kPane, &view, 0);
    EXPECT_EQ(itemsSeen, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(pane.FindItem(kCellHandle), nullptr);
}

TEST_F(TreeListPaneTest, DetachSendsBeforeDeletingAndKeepsThePaneHandle) {
    pane.Attach(kPane, nullptr, 0);
    pane.CreateItem(kEmpty, kEmpty, nullptr, 0);
    std::vector<size_t> itemsSeen;
    // Installed after CreateItem, so it records Detach alone. The single 1 shows that the item
    // still exists while the host handles 562, the reverse of the order in Attach.
    onCommand = [&](const SentCommand&) { itemsSeen.push_back(pane.ItemCount()); };
    pane.Detach(kName);
    EXPECT_EQ(itemsSeen, std::vector<size_t>{1});
    EXPECT_EQ(pane.ItemCount(), 0u);
    // Only the items go; a command sent after Detach would still carry the old pane handle.
    EXPECT_EQ(pane.Block().handle, kPane);
}

TEST_F(TreeListPaneTest, SetItemValueLoadsCellOneAndLeavesTheRest) {
    pane.Attach(kPane, nullptr, 0);
    const CPropertyC* cell = pane.CreateItem(kName, kTitle, kEmpty, 0x55);
    pane.SetColumnWidth(cell, 3, 4); // leaves cells 0 to 2 written
    // CreateItem filled cells 0 to 3 and SetColumnWidth then rewrote 0 to 2, so cell 3 still holds
    // 0x55. SetItemValue may write cells 0 and 1 only, and the loop below compares everything from
    // cell 2 on with this snapshot.
    const BlockBytes before = CopyBlock(&pane.Block());
    CVariantC value;
    value.SetString("text");
    value.text = "accompanying";
    host.Forget();
    pane.SetItemValue(cell, value);
    ASSERT_EQ(host.Codes(), std::vector<uint32_t>{530});
    const SentCommand& sent = host.Commands()[0];
    EXPECT_EQ(sent.Type(0), kTypeULong);
    EXPECT_EQ(sent.Word(0), kCellHandle);
    EXPECT_EQ(sent.Type(1), kTypeString);
    EXPECT_EQ(sent.Word(1), Address(value.storage.GetString()));
    EXPECT_EQ(sent.Text(1), Address(value.text.GetString()));
    for (uint32_t offset = CellAt(2); offset < kBlockBytes; ++offset) {
        EXPECT_EQ(sent.block[offset], before[offset]) << "byte " << offset;
    }
    EXPECT_EQ(sent.Fields().U32(CellAt(1) + kReservedField), 0u);
}

TEST_F(TreeListPaneTest, ItemCreatingCommandsOwnTheProxyTheirReplyNames) {
    host.SetReply([](const SentCommand&) { return LRESULT(0); });
    CPropertyC* table = pane.CreateTable(kName, 1, 1, 0);
    // A zero reply is not treated as a failure: the caller still gets a proxy, with handle 0, and
    // the pane files it under 0.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Handle(), 0u);
    EXPECT_EQ(pane.FindItem(0), table);
}

TEST_F(TreeListPaneTest, RepeatedHandleKeepsBothProxiesAndFindsTheNewest) {
    // The fixture answers each 537 with the same handle, so both proxies carry 0x11 and compete
    // for one place in the lookup.
    CPropertyC* first = pane.CreateItem(kEmpty, kEmpty, nullptr, 0);
    CPropertyC* second = pane.CreateItem(kEmpty, kEmpty, nullptr, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(pane.ItemCount(), 2u);
    EXPECT_EQ(pane.FindItem(kCellHandle), second);
    // The first proxy is still alive (a grid may point at it) and usable.
    host.Forget();
    pane.SetItemValue(first, CVariantC());
    EXPECT_EQ(host.Commands()[0].Word(0), kCellHandle);
    // Deletes both proxies, including the one that the lookup no longer reached; first and second
    // must not be used after this.
    pane.Clear();
    EXPECT_EQ(pane.ItemCount(), 0u);
    EXPECT_EQ(pane.FindItem(kCellHandle), nullptr);
}

TEST_F(TreeListPaneTest, WithoutMainWindowNothingIsSent) {
    host.RemoveMainWindow();
    // Any non-null context will do; it makes Attach try both the registration and the attach
    // without a window.
    pane.Attach(kPane, &host, 0);
    CPropertyC* table = pane.CreateTable(kName, 1, 1, 0);
    CPropertyC* cell = pane.CreateItem(kEmpty, kEmpty, nullptr, 0);
    EXPECT_FALSE(pane.SetTableItem(table, cell, 0, 0));
    // With no window the creating calls behave as they do on a zero reply, which is why the
    // returned pointers can be used without a null check.
    EXPECT_EQ(table->Handle(), 0u);
    EXPECT_EQ(cell->Handle(), 0u);
    pane.PaneSignalA();
    pane.Detach(&host);
    EXPECT_TRUE(host.Commands().empty());
    // Pane signals travel as window messages and not as commands, so both logs have to be empty.
    EXPECT_TRUE(host.Window().Messages().empty());
}

TEST_F(TreeListPaneTest, SetTableItemIsTrueOnlyForANonZeroReply) {
    CPropertyC* table = pane.CreateTable(kName, 1, 1, 0);
    EXPECT_TRUE(pane.SetTableItem(table, table, 0, 0));
    host.SetReply([](const SentCommand&) { return LRESULT(0); });
    EXPECT_FALSE(pane.SetTableItem(table, table, 0, 0));
}

TEST_F(TreeListPaneTest, AttachWithRootCreatesARootOnlyForANonZeroReply) {
    // Captured by reference, so each assignment below changes the next reply to 564. The
    // registration gets 0, and 564 is sent all the same.
    LRESULT rootReply = 0x77;
    host.SetReply([&](const SentCommand& command) { return command.code == 564 ? rootReply : LRESULT(0); });
    int view = 0;
    EXPECT_EQ(pane.AttachWithRoot(kPane, -1, 2, &view), 0x77);
    ASSERT_EQ(host.Codes(), (std::vector<uint32_t>{511, 564}));
    const SentCommand& root = host.Commands()[1];
    EXPECT_EQ(root.Type(0), kTypeInt);
    EXPECT_EQ(root.Word(0), 0xFFFFFFFFu);
    EXPECT_EQ(root.Type(1), kTypeInt);
    EXPECT_EQ(root.Word(1), 2u);
    ASSERT_NE(pane.RootItem(), nullptr);
    EXPECT_EQ(pane.RootItem()->Handle(), 0x77u);
    EXPECT_EQ(pane.FindItem(0x77), nullptr); // not in the item map

    rootReply = 0x78;
    pane.AttachWithRoot(kPane, 0, 0, nullptr);
    EXPECT_EQ(pane.RootItem()->Handle(), 0x78u);
    // A non-zero reply replaced the root, 0x77 by 0x78. A zero reply is returned to the caller but
    // leaves the existing root in place.
    rootReply = 0;
    EXPECT_EQ(pane.AttachWithRoot(kPane, 0, 0, nullptr), 0);
    ASSERT_NE(pane.RootItem(), nullptr);
    EXPECT_EQ(pane.RootItem()->Handle(), 0x78u);
    pane.Clear();
    EXPECT_NE(pane.RootItem(), nullptr); // Clear leaves the root item
}

TEST_F(TreeListPaneTest, PaneSignalsSendTheProxyAddressAsTreeListPane) {
    // Sent without an Attach: the message identifies the pane by the address of its proxy, so no
    // pane handle is needed.
    pane.PaneSignalA();
    pane.PaneSignalB();
    const auto& messages = host.Window().Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const ReceivedMessage& message : messages) {
        EXPECT_EQ(message.name, "AFX_WM_TREELISTPANE");
        EXPECT_EQ(message.wParam, 4u);
        EXPECT_EQ(message.lParam, Address(&pane));
    }
    EXPECT_TRUE(host.Commands().empty());
}

} // namespace
