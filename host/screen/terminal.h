// What the standard output is: a terminal (which gets colours and in-place
// refreshes) or a file or pipe, and how wide its lines may be.
#pragma once

#include "panes/pane_render.h"

#include <cstdio>

struct Terminal {
    bool isTerminal = false; // the output is a terminal
    bool colour = false;     // a terminal, and NO_COLOR is not set to a non-empty value
    unsigned columns = kDefaultLineWidth;
    unsigned rows = 0; // lines the terminal shows; 0: unknown
};

// COLUMNS and LINES win when they hold numbers; else the terminal's own size.
Terminal DescribeTerminal(FILE* out);
