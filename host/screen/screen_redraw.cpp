#include "screen_redraw.h"

#include <sstream>

namespace {
constexpr char kHome[] = "\x1b[H";
constexpr char kClearScreen[] = "\x1b[2J";
constexpr char kClearLineEnd[] = "\x1b[K";
constexpr char kClearBelow[] = "\x1b[J";
constexpr char kEscape = '\x1b';
} // namespace

std::string ScreenRedraw::Frame(const std::string& text) {
    std::string frame = first_ ? std::string(kHome) + kClearScreen : kHome;
    first_ = false;
    unsigned lines = terminal_.rows > 1 ? terminal_.rows - 1 : 0;
    std::istringstream in(text);
    std::string line;
    for (unsigned shown = 0; std::getline(in, line) && (lines == 0 || shown < lines); ++shown) {
        // Pane lines are fitted to the width already; a longer plain line would wrap and push the frame down.
        if (line.find(kEscape) == std::string::npos && line.size() > terminal_.columns) {
            line.resize(terminal_.columns);
        }
        frame += line + kClearLineEnd + "\n";
    }
    return frame + kClearBelow;
}
