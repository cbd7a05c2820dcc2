/*
 * Puts exceptions for single expression texts in front of ProgramTarget's evaluation; Command
 * evaluates through the same virtual method, so they reach its requests too. Texts are compared
 * whole, so a different space makes a different expression.
 */
#include "simulated_target.h"

void SimulatedTarget::FailExpression(const std::string& text) {
    failingExpressions_.insert(text);
}

void SimulatedTarget::OverrideExpression(const std::string& text, uint32_t value) {
    overriddenExpressions_[text] = value;
}

void SimulatedTarget::ClearFailures() {
    failingExpressions_.clear();
    overriddenExpressions_.clear();
}

bool SimulatedTarget::Evaluate(const std::string& text, uint32_t& value) const {
    // Checked first: a text both failed and overridden fails.
    if (failingExpressions_.count(text) != 0) {
        return false;
    }
    auto overridden = overriddenExpressions_.find(text);
    if (overridden != overriddenExpressions_.end()) {
        value = overridden->second;
        return true;
    }
    return ProgramTarget::Evaluate(text, value);
}
