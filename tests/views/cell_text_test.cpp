// Bounded cell formatting: texts longer than the buffer are cut, never
// written past it, and appending stops once the buffer is full.
#include "views/cell_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CellText, FormatAndAppendBuildOneText) {
    CellText text;
    text.Format("0x%.8X", 0x2C0u).Append(" %s", "Bytes").Append(" (%d%%)", 25);
    EXPECT_STREQ(text.Text(), "0x000002C0 Bytes (25%)");
    // Ten characters for the number, six for " Bytes" and six for " (25%)".
    EXPECT_EQ(text.Length(), 22u);
    text.Format("%d", -6);
    EXPECT_STREQ(text.Text(), "-6") << "Format starts over";
}

TEST(CellText, LongTextsAreCutAt299Characters) {
    const std::string longName(1000, 'x');
    struct Case {
        size_t first;  // characters formatted first
        size_t second; // characters appended after
    };
    // The pairs cover a first text that is too long, one that just fits, an append cut after its
    // first character (298 + 5 stops at 299), an append to a full buffer and one to an empty text.
    for (Case c : {Case{1000, 0}, Case{299, 0}, Case{298, 5}, Case{200, 200}, Case{299, 1}, Case{0, 1000}}) {
        CellText text;
        text.Format("%s", longName.substr(0, c.first).c_str());
        text.Append("%s", longName.substr(0, c.second).c_str());
        // One byte of the buffer is kept for the terminating NUL.
        const size_t expected = std::min<size_t>(c.first + c.second, kCellTextSize - 1);
        EXPECT_EQ(text.Length(), expected) << c.first << " + " << c.second;
        EXPECT_EQ(std::string(text.Text()), std::string(expected, 'x')) << c.first << " + " << c.second;
    }
}

TEST(CellText, AppendingToAFullBufferKeepsItTerminated) {
    CellText text;
    text.Format("%s", std::string(400, 'a').c_str());
    for (int i = 0; i < 3; ++i) {
        // The buffer is already full, so not even the first digit may appear, and repeated appends
        // must leave the length where it was.
        text.Append("%d", 12345);
    }
    EXPECT_EQ(text.Length(), kCellTextSize - 1);
    EXPECT_EQ(std::string(text.Text()), std::string(kCellTextSize - 1, 'a'));
}

} // namespace
