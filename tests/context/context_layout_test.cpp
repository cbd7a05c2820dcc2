// The text form of a context layout: the ports' own, what a port written
// elsewhere may say, and every way a text fails to be a layout, each with the
// line and the reason a user is told.
#include "context/context_layout.h"
#include "context/shipped_layouts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// Lists the saved words in layout order, leaving out those marked extendedOnly unless the extended
// frame is asked for. Comparing the result therefore checks order as well as content.
std::vector<std::string> Names(const ContextLayout& layout, bool extended) {
    std::vector<std::string> names;
    for (const ContextLayout::Word& word : layout.saved) {
        if (!word.extendedOnly || extended) {
            names.push_back(word.name);
        }
    }
    return names;
}

// Loads each shipped layout by name and compares its words for both frames. The expected lists are
// built here from register names, independently of the layout texts.
TEST(ContextLayoutText, ThePortsOwnLayoutsSayWhatTheirHeadersSay) {
    const std::vector<std::string> core = {"r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"};
    std::vector<std::string> fp;
    for (int s = 16; s <= 31; ++s) {
        fp.push_back("s" + std::to_string(s));
    }
    // Takes the first list by value, so core can be reused in several rows. Nested calls append
    // from the inside out: with(with(core, {"exc_return"}), fp) is r4 to r11, then exc_return,
    // then s16 to s31.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // For the two layouts without floating-point words, both lists are the same. The other two
    // keep exc_return ahead of the s registers, an order the parser insists on for
    // Frame::kExcReturn.
    struct Case {
        const char* name;
        ContextLayout::Frame frame;
        std::vector<std::string> standard;
        std::vector<std::string> extended;
    } cases[] = {
        {"cortex-m0", ContextLayout::Frame::kStandard, core, core},
        {"cortex-m3", ContextLayout::Frame::kStandard, core, core},
        {"cortex-m4f", ContextLayout::Frame::kExcReturn, with(core, {"exc_return"}),
         with(with(core, {"exc_return"}), fp)},
        {"cortex-m33", ContextLayout::Frame::kExcReturn, with(with({"psplim"}, core), {"exc_return"}),
         with(with(with({"psplim"}, core), {"exc_return"}), fp)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The argument can be a shipped layout's name, as here, or a file's path.
        std::optional<ContextLayout> layout = LoadContextLayout(c.name, error);
        ASSERT_TRUE(layout) << error;
        EXPECT_EQ(layout->name, c.name);
        EXPECT_EQ(layout->frame, c.frame);
        EXPECT_EQ(Names(*layout, false), c.standard);
        EXPECT_EQ(Names(*layout, true), c.extended);
        // The counts must agree with the lists: cortex-m4f has 8 + 1 = 9 words in the standard
        // frame and 9 + 16 = 25 in the extended one.
        EXPECT_EQ(layout->SavedWords(false), c.standard.size());
        EXPECT_EQ(layout->SavedWords(true), c.extended.size());
    }
    // The order matters too, because the message for an unreadable layout file quotes this list.
    EXPECT_EQ(ShippedLayoutNames(), "cortex-m0, cortex-m3, cortex-m4f, cortex-m33");
}

TEST(ContextLayoutText, APortWrittenElsewhereIsDescribedInAnyOrderWithCommentsAndUnusedWords) {
    std::string error;
    // Only "layout" has to come first; here "saved" precedes "frame". A range may run downwards,
    // so r11-r8 gives r11, r10, r9, r8, and brackets may stand apart from their words. The "-" is
    // an unused word that still takes a place in the list.
    std::optional<ContextLayout> layout =
        ParseContextLayout("# a port of its own\n"
                           "\n"
                           "layout their-port   # its name\n"
                           "saved - exc_return r11-r8 r4 r5 r6 r7 [ s31-s16 ]\n"
                           "frame exc_return\n",
                           error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->name, "their-port");
    std::vector<std::string> expected = {"-", "exc_return", "r11", "r10", "r9", "r8", "r4", "r5", "r6", "r7"};
    EXPECT_EQ(Names(*layout, false), expected);
    // The bracketed range also keeps its written direction, so the extended list goes on from s31
    // down to s16.
    for (int s = 31; s >= 16; --s) {
        expected.push_back("s" + std::to_string(s));
    }
    EXPECT_EQ(Names(*layout, true), expected);

    // A port that always stacks the floating-point registers needs no rule word.
    layout = ParseContextLayout("layout always\nsaved [s16-s31] r4-r11\nframe extended\n", error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->frame, ContextLayout::Frame::kExtended);
    // Sixteen s registers and eight r registers make 24. The brackets may come first here because
    // no exc_return word has to be found before them.
    EXPECT_EQ(layout->SavedWords(true), 24u);
}

TEST(ContextLayoutText, EveryMalformedTextIsRefusedWithItsLineAndReason) {
    // The error is compared whole, so a change of wording in the parser means a change here. Lines
    // count from 1. A fault that belongs to no single line, such as a missing "frame" or a frame
    // that clashes with the saved words, is given without a line number.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no \"layout NAME\""},
        {"saved r4-r11\n", "line 1: a layout begins with \"layout NAME\""},
        {"layout a\nlayout b\n", "line 2: a second \"layout\""},
        {"layout\n", "line 1: \"layout\" takes one name"},
        {"layout a b\n", "line 1: \"layout\" takes one name"},
        {"layout a/b\n", "line 1: a layout's name is letters, digits, '-', '_' and '.'"},
        {"layout a\nframe standard\n", "no \"saved\" words"},
        {"layout a\nsaved r4-r11\n", "no \"frame\" (standard, extended, exc_return)"},
        {"layout a\nsaved r4\nsaved r5\n", "line 3: a second \"saved\""},
        {"layout a\nsaved\n", "line 2: \"saved\" names no word"},
        {"layout a\nsaved r4\nframe standard\nframe standard\n", "line 4: a second \"frame\""},
        {"layout a\nsaved r4\nframe lazy\n",
         "line 3: unknown frame \"lazy\" (standard, extended, exc_return)"},
        {"layout a\nsaved r4\nframe\n", "line 3: \"frame\" takes one of standard, extended, exc_return"},
        {"layout a\nregisters r4\n", "line 2: unknown statement \"registers\" (layout, saved, frame)"},
        {"layout a\nsaved r4 r1O\n", "line 2: unknown word \"r1O\""},
        {"layout a\nsaved r05\n", "line 2: unknown word \"r05\""},
        {"layout a\nsaved control\n", "line 2: unknown word \"control\""},
        {"layout a\nsaved r4-s7\n", "line 2: \"r4-s7\" is not a range of registers"},
        {"layout a\nsaved r4-\n", "line 2: \"r4-\" is not a range of registers"},
        {"layout a\nsaved r0\n",
         "line 2: r0 is not saved by a port: r4 to r11 and s16 to s31 are (the processor stacks the rest)"},
        {"layout a\nsaved r4-r12\n",
         "line 2: r12 is not saved by a port: r4 to r11 and s16 to s31 are (the processor stacks the rest)"},
        {"layout a\nsaved [s15]\nframe extended\n",
         "line 2: s15 is not saved by a port: r4 to r11 and s16 to s31 are (the processor stacks the rest)"},
        {"layout a\nsaved r4 r5 r4\n", "line 2: r4 is saved twice"},
        {"layout a\nsaved r4-r11 r8\n", "line 2: r8 is saved twice"},
        {"layout a\nsaved exc_return exc_return\n", "line 2: exc_return is saved twice"},
        {"layout a\nsaved r4 s16\nframe extended\n",
         "line 2: s16 is saved only with the extended frame: put it in brackets"},
        {"layout a\nsaved [r4 [s16]]\n", "line 2: '[' inside brackets"},
        {"layout a\nsaved r4]\n", "line 2: ']' without '['"},
        {"layout a\nsaved [s16-s31\n", "line 2: '[' without ']'"},
        {"layout a\nsaved r4-r11\nframe exc_return\n", "\"frame exc_return\" needs an exc_return word"},
        {"layout a\nsaved [s16-s31] exc_return r4-r11\nframe exc_return\n",
         "exc_return must come before the bracketed words: where it is may not depend on it"},
        {"layout a\nsaved r4-r11 [exc_return]\nframe exc_return\n",
         "exc_return, which tells the frame, is saved with either frame"},
        {"layout a\nsaved r4-r11 [s16-s31]\nframe standard\n",
         "bracketed words, but \"frame standard\" never has them"},
    };
    // Each text gets its own error string, so a message left from the row before cannot pass for
    // this one's.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseContextLayout(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ContextLayoutText, TheTextAndTheWordsAreBounded) {
    std::string error;
    // One byte over the limit. The text is a single long comment and would otherwise fail for
    // having no "layout NAME", so the expected message shows that size is checked first.
    EXPECT_FALSE(ParseContextLayout(std::string(context_layout::kMaxTextBytes + 1, '#'), error));
    EXPECT_EQ(error, "is larger than 16384 bytes");
    std::string many = "layout a\nsaved r4-r11";
    // r4-r11 already gives 8 words, and counting from 8 through 64 adds 57 more: 65, one past the
    // limit. Unused words are the filler because "-" may repeat, while a register saved twice
    // would be refused for that instead.
    for (size_t i = 8; i <= context_layout::kMaxSavedWords; ++i) {
        many += " -";
    }
    // The rest of the text is well formed, which leaves the word count as the only reason to
    // refuse it.
    EXPECT_FALSE(ParseContextLayout(many + "\nframe standard\n", error));
    EXPECT_EQ(error, "line 2: more than 64 saved words");
}

TEST(ContextLayoutFile, AFileIsReadAndItsFaultsNameTheFile) {
    std::string dir = ::testing::TempDir();
    std::string pid = std::to_string(getpid()); // other runs of the test run at once
    std::string good = dir + "layout_good_" + pid + ".txt";
    std::string bad = dir + "layout_bad_" + pid + ".txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // layout is loaded.
    std::ofstream(good) << "layout mine\nsaved r8-r11 r4-r7\nframe standard\n";
    std::ofstream(bad) << "layout mine\nsaved r4-r11 pc\nframe standard\n";
    std::string error;
    std::optional<ContextLayout> layout = LoadContextLayout(good, error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->name, "mine");
    // The file saves r8-r11 ahead of r4-r7, and that order must survive loading.
    EXPECT_EQ(layout->saved.front().name, "r8");

    EXPECT_FALSE(LoadContextLayout(bad, error));
    EXPECT_EQ(error, "context layout " + bad + ", line 2: unknown word \"pc\"");
    EXPECT_FALSE(LoadContextLayout(dir + "no_such_layout", error));
    // rfind with position 0 matches only at the start. The system's own reason comes after this
    // prefix and is left open, since its wording can vary.
    EXPECT_EQ(error.rfind("cannot read context layout " + dir + "no_such_layout: ", 0), 0u) << error;
    EXPECT_NE(error.find("(the ports' own layouts: cortex-m0, cortex-m3, cortex-m4f, cortex-m33)"),
              std::string::npos)
        << error;
    // On Linux a directory can be opened but not read as a file, so this reaches a different
    // failure from the missing path. Only the refusal and a one-line message are required.
    EXPECT_FALSE(LoadContextLayout(dir, error)) << "a directory";
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

} // namespace
