// The thread table read off a Tasks pane: a thread per task row, the running
// one current, saved contexts of the others from their "Stack Pointer" cells,
// stacks from "Stack Base" and "Stack Size", and the processor's own thread
// when no task runs.
#include "thread_document.h"
#include "thread_table.h"

#include <gtest/gtest.h>

namespace {

// A Tasks pane of the given rows: ID, Handler, Task, Status, Waiting Cause,
// Stack Pointer, then the `more` columns.
PaneSnapshot TasksPane(const std::vector<std::vector<std::string>>& rows,
                       const std::vector<std::string>& more = {}) {
    PaneSnapshot pane;
    pane.hasTable = true;
    for (const char* title : {"ID", "Handler", "Task", "Status", "Waiting Cause", "Stack Pointer"}) {
        pane.columns.push_back({title, 40});
    }
    for (const std::string& title : more) {
        pane.columns.push_back({title, 40});
    }
    for (const std::vector<std::string>& cells : rows) {
        std::vector<CellView> row;
        // A row may have fewer cells than the pane has headings; none are filled in, which lets
        // the tests below give short rows.
        for (size_t c = 0; c < cells.size(); ++c) {
            row.push_back(CellView{static_cast<uint32_t>(c + 1), cells[c], std::nullopt});
        }
        pane.rows.push_back(row);
    }
    return pane;
}

TEST(ThreadTable, TheTaskRowsAreTheThreadsAndTheRunningOneIsCurrent) {
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane({
        {"1", "0x00000100", "main_task", "READY", "", "0x20000100"},
        {"7", "0x00000140", "uart_task", "WAITING", "SEM ID:6", "0x200003AC"},
        {"9", "0x00000180", "blink_task", "RUNNING", "", "0x20000F00"},
        {"12", "0x000001C0", "", "DORMANT", "", ""},
    }));
    ASSERT_TRUE(table.Known());
    // The ids come from the ID cells, not from the positions of the rows, which is why 2 does not
    // exist below although there are four rows.
    EXPECT_EQ(table.Ids(), (std::vector<uint32_t>{1, 7, 9, 12}));
    EXPECT_EQ(table.Current(), 9u);
    // The extra info is the name followed by the details. An empty cell leaves no stray comma:
    // task 9 has no waiting cause, and task 12 has no name either, so its text is the status
    // alone.
    EXPECT_EQ(table.ExtraInfo(7), "uart_task, WAITING, SEM ID:6");
    EXPECT_EQ(table.ExtraInfo(9), "blink_task, RUNNING");
    EXPECT_EQ(table.ExtraInfo(12), "DORMANT");
    EXPECT_EQ(table.Details(7), "WAITING, SEM ID:6");
    ASSERT_NE(table.Find(7), nullptr);
    EXPECT_EQ(table.Find(7)->context, 0x200003ACu);
    EXPECT_FALSE(table.Find(9)->context) << "a running task's cell is the processor's stack pointer";
    // An empty stack pointer cell gives no context at all, rather than a context at address 0.
    EXPECT_FALSE(table.Find(12)->context);
    EXPECT_FALSE(table.Exists(2));
    EXPECT_FALSE(table.Exists(ThreadTable::kProcessorThread)) << "a task runs";
}

// These follow the six headings TasksPane sets itself, so a row that uses them gives its cells in
// this order: priority, use, size, base.
const std::vector<std::string> kStackColumns = {"Pri", "Stack Used", "Stack Size", "Stack Base"};

TEST(ThreadTable, TheDetailsAreStatusCausePriorityAndStackUse) {
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane(
        {
            {"3", "0x00000141", "uart_task", "WAITING", "SEM ID:6", "0x200003AC", "4", "296 Bytes (14%)",
             "2048 Bytes", "0x20000000"},
        },
        kStackColumns));
    // The size and the base stay out of the text; they are read into stackBytes and stackBase,
    // which the next test checks.
    EXPECT_EQ(table.Details(3), "WAITING, SEM ID:6, priority 4, stack used 296 Bytes (14%)");
    EXPECT_EQ(table.ExtraInfo(3), "uart_task, WAITING, SEM ID:6, priority 4, stack used 296 Bytes (14%)");
    EXPECT_FALSE(table.Find(3)->entry) << "only a dormant task starts afresh";
}

// A task that has not started (dormant, or not set up yet: no status) keeps
// where its function begins, the start it will have.
TEST(ThreadTable, ADormantTaskKeepsWhereItsFunctionBegins) {
    struct Case {
        const char* what;
        std::vector<std::string> row;
        // Empty means no start address is kept. The "ready" row has the same handler as the
        // "dormant" one, so the status alone decides between them, and an empty handler cell must
        // not turn into address 0.
        std::optional<uint32_t> entry;
    } cases[] = {
        {"dormant",
         {"5", "0x08000281", "t", "DORMANT", "", "", "1", "", "2048 Bytes", "0x20000538"},
         0x08000281},
        {"dormant, no handler", {"5", "", "t", "DORMANT", "", "", "1", "", "2048 Bytes", "0x20000538"}, {}},
        {"not set up yet",
         {"5", "0x08000281", "t", "", "", "", "0", "", "2048 Bytes", "0x20000538"},
         0x08000281},
        {"ready",
         {"5", "0x08000281", "t", "READY", "", "0x20000C10", "1", "", "2048 Bytes", "0x20000538"},
         {}},
    };
    for (const Case& c : cases) {
        ThreadTable table = ThreadTable::FromTasksPane(TasksPane({c.row}, kStackColumns));
        ASSERT_NE(table.Find(5), nullptr) << c.what;
        EXPECT_EQ(table.Find(5)->entry, c.entry) << c.what;
        // The stack is expected in each case, whatever the status: it does not depend on the task
        // having started.
        EXPECT_EQ(table.Find(5)->stackBase, 0x20000538u) << c.what;
        EXPECT_EQ(table.Find(5)->stackBytes, 2048u) << c.what;
    }
}

TEST(ThreadTable, WithoutARunningTaskTheProcessorIsAThreadOfItsOwn) {
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane({
        {"1", "0x00000100", "main_task", "READY", "", "0x20000100"},
        {"2", "0x00000140", "idle", "WAITING", "SLEEP", "0x20000200"},
    }));
    EXPECT_EQ(table.Current(), ThreadTable::kProcessorThread);
    // The processor's thread is listed after the tasks, so a debugger that walks the list still
    // sees the task ids first.
    EXPECT_EQ(table.Ids(), (std::vector<uint32_t>{1, 2, ThreadTable::kProcessorThread}));
    EXPECT_TRUE(table.Exists(ThreadTable::kProcessorThread));
    // No row stands behind this thread, so Find gives null although Exists says true. Code that
    // takes the current id to Find has to expect that.
    EXPECT_EQ(table.Find(ThreadTable::kProcessorThread), nullptr);
    EXPECT_NE(table.ExtraInfo(ThreadTable::kProcessorThread), "");
}

// Without tasks the processor is the one thread, with the same id as beside them.
TEST(ThreadTable, NoKernelAndRowsThatAreNotTasksGiveNoTasks) {
    // Left as constructed, without a table or columns, unlike the pane of "-" cells below, which
    // has a table but no usable id. Both must end as not known.
    PaneSnapshot noTable;
    ThreadTable none = ThreadTable::FromTasksPane(noTable);
    EXPECT_FALSE(none.Known());
    EXPECT_EQ(none.Ids(), (std::vector<uint32_t>{ThreadTable::kProcessorThread}));
    EXPECT_EQ(none.Current(), ThreadTable::kProcessorThread);
    EXPECT_EQ(none.ExtraInfo(ThreadTable::kProcessorThread), "the processor, no kernel found yet");
    // No tasks: one row of "-".
    EXPECT_FALSE(ThreadTable::FromTasksPane(TasksPane({{"-", "-", "-", "-", "-", "-"}})).Known());
    // A row whose id is not a usable number is dropped whole, while a bad cell elsewhere costs
    // only that cell: task 4 stays, without a context, and "0x2000zz00" is not cut down to 0x2000.
    // Of two rows with one id the first is kept. The cells missing from the short row count as
    // empty.
    ThreadTable table = ThreadTable::FromTasksPane(TasksPane({
        {"x1", "", "bad", "READY", "", ""},
        {"70000", "", "too big", "READY", "", ""},
        {"-3", "", "negative", "READY", "", ""},
        {"4", "", "kept", "READY", "", "0x2000zz00"},
        {"4", "", "the same id again", "RUNNING", "", ""},
        {"5"}, // a short row
    }));
    // The running row was a second task 4, left out: no task runs.
    EXPECT_EQ(table.Ids(), (std::vector<uint32_t>{4, 5, ThreadTable::kProcessorThread}));
    EXPECT_EQ(table.Find(4)->name, "kept");
    EXPECT_FALSE(table.Find(4)->context) << "not an address";
    EXPECT_EQ(table.Find(5)->status, "");
    EXPECT_NE(table.ExtraInfo(5), "") << "an empty reply would mean the request is not supported";
}

// The document of "qXfer:threads:read" is well-formed XML whatever the names
// hold, and a debugger reads it whole in pieces of any size.
TEST(ThreadDocument, NamesAndDetailsAreEscapedAndTheDocumentComesInPieces) {
    // The text is a std::string so that it can hold a zero byte: the length 8 counts t, 0x01,
    // 0x1B, [, 2, J, 0x00 and x, where a plain literal would end before the zero. Escapes are
    // hexadecimal character references, so '<', which is 0x3C, becomes &#x3C;.
    struct Case {
        std::string text;
        std::string xml;
    } cases[] = {
        {"main_task", "main_task"},
        {"a<b>&\"c'", "a&#x3C;b&#x3E;&#x26;&#x22;c&#x27;"},
        {"$#*}", "&#x24;&#x23;&#x2A;&#x7D;"},            // what the protocol escapes
        {std::string("t\x01\x1b[2J\0x", 8), "t??[2J?x"}, // no character XML can hold
        {"caf\xE9\x7F", "caf&#xE9;&#x7F;"},              // Latin-1 and DEL as characters
        {"priority 4, stack used 296 Bytes (14%)", "priority 4, stack used 296 Bytes (14%)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlText(c.text), c.xml) << c.text;
    }

    ThreadTable table = ThreadTable::FromTasksPane(TasksPane(
        {
            {"1", "0x00000100", "main<task>", "READY", "", "0x20000100", "8"},
            {"7", "0x00000140", "", "WAITING", "SEM ID:6", "0x200003AC"},
        },
        kStackColumns));
    const std::string document = ThreadDocument(table, [&table](uint32_t id) { return table.Details(id); });
    // Task 7 has an empty name, so its name attribute is left out instead of written empty. No row
    // is RUNNING, hence the processor's entry; GDB reads thread ids as hexadecimal, so 10000 is
    // 65536.
    EXPECT_EQ(document, "<?xml version=\"1.0\"?>\n<threads>\n"
                        "<thread id=\"1\" name=\"main&#x3C;task&#x3E;\">READY, priority 8</thread>\n"
                        "<thread id=\"7\">WAITING, SEM ID:6</thread>\n"
                        "<thread id=\"10000\">the processor, outside every task</thread>\n"
                        "</threads>\n");
    for (size_t length : {1, 7, 64, 4096}) {
        std::string read;
        for (size_t offset = 0;;) {
            std::string piece = XferPiece(document, {offset, length}, 4096);
            // Without this an empty piece would make size() - 1 below wrap round to a huge offset.
            ASSERT_FALSE(piece.empty());
            read += piece.substr(1);
            // The first character is the marker, the rest is document. Because XmlText has already
            // replaced the characters the protocol would escape, one character in the piece is one
            // of the document and the offset can be counted this way.
            offset += piece.size() - 1;
            if (piece[0] == 'l') {
                break;
            }
            ASSERT_EQ(piece[0], 'm');
            // After an 'm' some of the document must be left: the last characters come under 'l'
            // themselves, not followed by an extra empty piece.
            ASSERT_LT(offset, document.size()) << length;
        }
        EXPECT_EQ(read, document) << length;
    }
    // Reading past the end is no error, just the end marker with nothing after it.
    EXPECT_EQ(XferPiece(document, {document.size() + 5, 10}, 4096), "l");
    // The marker counts towards the packet size: of 11 characters 10 are left for the document,
    // though 4096 were asked for.
    EXPECT_EQ(XferPiece(document, {0, 4096}, 11), "m" + document.substr(0, 10))
        << "the packet size bounds a piece";
    EXPECT_FALSE(ParseXferRange("0"));
    EXPECT_FALSE(ParseXferRange("zz,10"));
    // The numbers are hexadecimal, and nine digits starting with 1 need 33 bits, more than a
    // 32-bit length holds.
    EXPECT_FALSE(ParseXferRange("0,123456789"));
}

TEST(ThreadTable, AStackIsWhatTheStackBaseAndSizeCellsShow) {
    PaneSnapshot pane = TasksPane({});
    pane.columns.push_back({"Stack Size", 40});
    pane.columns.push_back({"Stack Base", 40});
    struct Case {
        const char* size;
        const char* base;
        uint32_t stackBase;
        uint32_t stackBytes;
    };
    // A stack needs both cells: when one cannot be read, base and size are both 0, even if the
    // other is good. 4294967295 is the largest size 32 bits hold, and one more is refused, not
    // wrapped round. A base of 0 is a valid address, but one without 0x is not read.
    const Case cases[] = {
        {"512 Bytes", "0x20000978", 0x20000978, 512},
        {"4294967295 Bytes", "0x00000000", 0, 0xFFFFFFFFu},
        {"-512 Bytes", "0x20000978", 0, 0},
        {"512", "0x20000978", 0x20000978, 512}, // the number leads; the unit is not needed
        {"512 Bytes", "", 0, 0},
        {"", "0x20000978", 0, 0},
        {"4294967296 Bytes", "0x20000978", 0, 0},
        {"512 Bytes", "20000978", 0, 0},
    };
    // The cases share one pane, so each row needs an id of its own, or it would be left out as a
    // repeat. The second loop starts again at 1 and meets the cases in the same order.
    uint32_t id = 1;
    for (const Case& c : cases) {
        std::vector<std::string> cells = {std::to_string(id++), "", "t", "READY", "", "", c.size, c.base};
        pane.rows.emplace_back();
        for (const std::string& text : cells) {
            pane.rows.back().push_back(CellView{0, text, std::nullopt});
        }
    }
    ThreadTable table = ThreadTable::FromTasksPane(pane);
    id = 1;
    for (const Case& c : cases) {
        const TaskThread* task = table.Find(id++);
        ASSERT_NE(task, nullptr) << c.size;
        EXPECT_EQ(task->stackBase, c.stackBase) << c.size << " at " << c.base;
        EXPECT_EQ(task->stackBytes, c.stackBytes) << c.size << " at " << c.base;
    }
}

} // namespace
