#include "terminal.h"

#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned long kMaxDimension = 10000;

// A positive number from the environment, or 0.
unsigned FromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9') {
        return 0;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value <= kMaxDimension ? static_cast<unsigned>(value) : 0;
}

} // namespace

Terminal DescribeTerminal(FILE* out) {
    Terminal terminal;
#ifdef _WIN32
    // The Windows build runs under Wine for its checks; the console's size is
    // not asked for, COLUMNS and LINES still apply.
    terminal.isTerminal = _isatty(_fileno(out)) != 0;
#else
    int fd = fileno(out);
    terminal.isTerminal = isatty(fd) != 0;
    winsize size{};
    if (terminal.isTerminal && ioctl(fd, TIOCGWINSZ, &size) == 0) {
        terminal.columns = size.ws_col != 0 ? size.ws_col : terminal.columns;
        terminal.rows = size.ws_row;
    }
#endif
    const char* noColour = std::getenv("NO_COLOR");
    terminal.colour = terminal.isTerminal && (noColour == nullptr || *noColour == '\0');
    if (unsigned columns = FromEnvironment("COLUMNS")) {
        terminal.columns = columns;
    }
    if (unsigned rows = FromEnvironment("LINES")) {
        terminal.rows = rows;
    }
    return terminal;
}
