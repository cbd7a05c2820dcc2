/*
 * Turns a stop's report into a screen redraw that marks changes since the last one.
 */
#include "watch_screen.h"

std::string WatchScreen::Frame(const StopReport& report, bool stats, const PaneTextStyle& style) {
    std::string text = "corvane-host --watch: stop " + std::to_string(report.stop) + ", every " +
                       std::to_string(runMs_) + " ms; Ctrl-C ends\n" +
                       StopText(report, stats, style, first_ ? nullptr : &previous_);
    // Replaced only now, because StopText reads the old views above.
    previous_ = report.views;
    first_ = false;
    return screen_.Frame(text);
}
