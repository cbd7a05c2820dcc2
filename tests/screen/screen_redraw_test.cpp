// Frames redrawn in place: the first clears the screen, later ones draw over
// it from the top; each line clears to its end, the frame the rest of the
// screen; no more lines than the terminal shows, plain lines cut to its width.
#include "screen_redraw.h"

#include <gtest/gtest.h>

namespace {

Terminal Screen(unsigned columns, unsigned rows) {
    Terminal terminal;
    terminal.isTerminal = true;
    terminal.columns = columns;
    terminal.rows = rows;
    return terminal;
}

TEST(ScreenRedraw, FramesDrawOverOneAnotherCutToTheTerminal) {
    struct Case {
        const char* what;
        Terminal terminal;
        const char* text;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"lines as they are", Screen(10, 10), "one\ntwo\n", "\x1b[H\x1b[2Jone\x1b[K\ntwo\x1b[K\n\x1b[J",
         "\x1b[Hone\x1b[K\ntwo\x1b[K\n\x1b[J"},
        {"one line fewer than the screen holds", Screen(10, 3), "a\nb\nc\nd\n",
         "\x1b[H\x1b[2Ja\x1b[K\nb\x1b[K\n\x1b[J", "\x1b[Ha\x1b[K\nb\x1b[K\n\x1b[J"},
        {"a screen of unknown height", Screen(10, 0), "a\nb\nc\n",
         "\x1b[H\x1b[2Ja\x1b[K\nb\x1b[K\nc\x1b[K\n\x1b[J", "\x1b[Ha\x1b[K\nb\x1b[K\nc\x1b[K\n\x1b[J"},
        {"plain lines cut, coloured ones not", Screen(4, 10), "abcdef\n\x1b[1mab\x1b[0m\n",
         "\x1b[H\x1b[2Jabcd\x1b[K\n\x1b[1mab\x1b[0m\x1b[K\n\x1b[J",
         "\x1b[Habcd\x1b[K\n\x1b[1mab\x1b[0m\x1b[K\n\x1b[J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRedraw screen(c.terminal);
        EXPECT_EQ(screen.Frame(c.text), c.first);
        EXPECT_EQ(screen.Frame(c.text), c.second);
    }
}

} // namespace
