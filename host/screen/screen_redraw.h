// Frames of text drawn over one another in place on a terminal, as top does
// (corvane-host --watch, the GDB server's dashboard): each from the top of
// the screen, each line ended by a clear to its end, no more lines than the
// terminal shows (one fewer, so that the last line end does not scroll it),
// plain lines cut to its width, and the screen below cleared; the first frame
// clears the whole screen.
#pragma once

#include "terminal.h"

#include <string>

class ScreenRedraw {
public:
    explicit ScreenRedraw(const Terminal& terminal) : terminal_(terminal) {}

    // The bytes that draw `text` (lines ended by '\n') over the last frame.
    std::string Frame(const std::string& text);

private:
    Terminal terminal_;
    bool first_ = true;
};
