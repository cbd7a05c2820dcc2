// The target's register layout and the tasks' context layout, learnt once,
// when a task's registers are first asked for: the target description the
// target offers, fetched piece by piece with "qXfer:features:read"
// (target.xml and what it includes), or the debugger's own ARM layout when
// the target offers none or a document cannot be fetched (a piece refused,
// or one that adds nothing); how much of it the target's own 'g' replies hold
// (the rest it answers with 'p' only: the registers read at this stop tell,
// else the target is asked once); and, unless one was given, the context
// layout the description's features call for (the Cortex-M3 port's when they
// name none).
#pragma once

#include "context/context_layout.h"
#include "gdbserver/feature_exchange.h"
#include "gdbserver/target_link.h"
#include "gdbserver/target_side.h"
#include "threads/register_layout.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class TargetLayout {
public:
    // `pieceSize`: the most description bytes asked for in one request;
    // `tasks`: the tasks' context layout, when it is known already.
    TargetLayout(TargetLink& target, const ServedTarget& served, const FeatureExchange& features,
                 size_t pieceSize, std::optional<ContextLayout> tasks)
        : target_(target), served_(served), features_(features), pieceSize_(pieceSize),
          tasks_(std::move(tasks)) {}

    const RegisterLayout& Get();
    const ContextLayout& Tasks();

private:
    // The whole document `annex`; false when the target refuses a piece or
    // sends one that promises more and adds nothing.
    bool Fetch(const std::string& annex, std::string& text);

    TargetLink& target_;
    const ServedTarget& served_;
    const FeatureExchange& features_;
    size_t pieceSize_;
    std::optional<RegisterLayout> layout_;
    std::vector<std::string> described_; // the description's features
    std::optional<ContextLayout> tasks_;
};
