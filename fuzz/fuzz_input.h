// Small helpers the fuzz harnesses share to read their input and check what
// the code under test promises.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// Stops the run (a finding) when a promise does not hold.
inline void Check(bool promise) {
    if (!promise) {
        std::abort();
    }
}

// The parts of `text` between separators, empty ones too ("a,,b": "a", "", "b").
inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            return parts;
        }
        at = end + 1;
    }
}
