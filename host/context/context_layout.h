// A context layout: how a kernel port keeps a task that does not run, so that
// its registers can be rebuilt from target memory. The port's context switch
// pushes some words below the frame the processor stacked on exception entry
// and records the lowest address (the task's ctx); the layout names those
// words from ctx up, says which of them the port saves only when the frame is
// the extended one (with the floating-point registers), and how the rebuild
// tells the two frames apart. The frame itself and how the task's stack
// pointer follows from it are the processor's and the same for every port.
//
// The text form, one statement a line ('#' starts a comment):
//
//   layout cortex-m4f
//   saved r4-r11 exc_return [s16-s31]
//   frame exc_return
//
// "saved" lists the words from ctx up: r4 to r11, s16 to s31 (ranges such as
// r4-r11 and s31-s16 count up or down), exc_return, psplim, or "-" for a
// word that holds nothing to show; words in brackets are there only with the
// extended frame. "frame" is standard (no floating-point registers ever),
// extended (always), or exc_return (bit 4 of the saved EXC_RETURN, clear for
// the extended frame), which must then come before any bracketed word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ContextLayout {
    enum class Frame { kStandard, kExtended, kExcReturn };
    struct Word {
        std::string name; // a register, exc_return, psplim, or "-"
        bool extendedOnly = false;
    };

    std::string name;
    std::vector<Word> saved; // from ctx up
    Frame frame = Frame::kStandard;

    // The saved words present with the standard or the extended frame.
    unsigned SavedWords(bool extended) const;
};

namespace context_layout {
constexpr size_t kMaxTextBytes = 16384;
constexpr size_t kMaxSavedWords = 64;
constexpr char kExcReturn[] = "exc_return";
constexpr char kPsplim[] = "psplim";
constexpr char kUnused[] = "-";
} // namespace context_layout

// The layout of `text`; nothing, with `error` saying "line N: what is wrong",
// when the text is not a layout.
std::optional<ContextLayout> ParseContextLayout(const std::string& text, std::string& error);

// A layout by its name (one of the ports' own) or from a file; nothing, with a
// one-line `error` naming the file, when there is no such layout.
std::optional<ContextLayout> LoadContextLayout(const std::string& nameOrPath, std::string& error);
