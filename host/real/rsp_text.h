// Text helpers of the remote serial protocol: hex digits, and a short
// printable view of what a stub sent, for error messages.
#pragma once

#include <string>

// The value of a hex digit, or -1.
int HexDigit(char c);
// At most 24 bytes of `bytes`, non-printable ones as "\xNN", "..." when cut.
std::string Shown(const std::string& bytes);
