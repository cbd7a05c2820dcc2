// The target's register layout, learnt once, when a task's registers are
// first asked for: the target description the target offers, fetched piece
// by piece with "qXfer:features:read" (target.xml and what it includes), or
// the debugger's own ARM layout when the target offers none or a document
// cannot be fetched.
#pragma once

#include "feature_exchange.h"
#include "register_layout.h"
#include "target_link.h"

#include <cstddef>
#include <optional>
#include <string>

class TargetLayout {
public:
    // `pieceSize`: the most description bytes asked for in one request.
    TargetLayout(TargetLink& target, const FeatureExchange& features, size_t pieceSize)
        : target_(target), features_(features), pieceSize_(pieceSize) {}

    const RegisterLayout& Get();

private:
    // The whole document `annex`; false when the target refuses a piece.
    bool Fetch(const std::string& annex, std::string& text);

    TargetLink& target_;
    const FeatureExchange& features_;
    size_t pieceSize_;
    std::optional<RegisterLayout> layout_;
};
