#include "watch_screen.h"

#include <sstream>

namespace {
constexpr char kHome[] = "\x1b[H";
constexpr char kClearScreen[] = "\x1b[2J";
constexpr char kClearLineEnd[] = "\x1b[K";
constexpr char kClearBelow[] = "\x1b[J";
constexpr char kEscape = '\x1b';
} // namespace

std::string WatchScreen::Frame(const StopReport& report, bool stats, const PaneTextStyle& style) {
    std::string text = "corvane-host --watch: stop " + std::to_string(report.stop) + ", every " +
                       std::to_string(runMs_) + " ms; Ctrl-C ends\n" +
                       StopText(report, stats, style, first_ ? nullptr : &previous_);
    previous_ = report.views;
    std::string frame = first_ ? std::string(kHome) + kClearScreen : kHome;
    first_ = false;
    // One line fewer than the screen holds, so that the last line end does not scroll it.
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
