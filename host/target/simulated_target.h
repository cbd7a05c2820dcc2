// The stand-in host's simulated target: a program target whose memory and
// debug information the kernel image builder lays out, with hooks for tests
// that make an expression fail or give it another value.
#pragma once

#include "program_target.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class SimulatedTarget : public ProgramTarget {
public:
    // Makes evaluation of exactly this text fail (e.g. "sizeof (_kernel_tcb)").
    void FailExpression(const std::string& text);
    // Makes exactly this text evaluate to `value` (e.g. an odd member size).
    void OverrideExpression(const std::string& text, uint32_t value);
    // Forgets every FailExpression and OverrideExpression.
    void ClearFailures();

    bool Evaluate(const std::string& text, uint32_t& value) const override;

private:
    std::set<std::string> failingExpressions_;
    std::map<std::string, uint32_t> overriddenExpressions_;
};
