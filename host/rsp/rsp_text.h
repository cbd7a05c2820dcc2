// Text helpers of the remote serial protocol: hex digits and numbers, and a
// short printable view of what a peer sent, for error messages.
#pragma once

#include <cstdint>
#include <string>

// The value of a hex digit, or -1.
int HexDigit(char c);
// Whether every character of `text` is a hex digit (true for "").
bool IsHex(const std::string& text);
// `value` in lower-case hex without leading zeros, as requests write numbers.
std::string HexNumber(uint32_t value);
// `bytes` as pairs of lower-case hex digits, as packets carry bytes.
std::string EncodeHex(const std::string& bytes);
// The bytes of hex digits in pairs; false when `hex` is not such digits.
bool DecodeHex(const std::string& hex, std::string& bytes);
// At most 24 bytes of `bytes`, non-printable ones as "\xNN", "..." when cut.
std::string Shown(const std::string& bytes);
