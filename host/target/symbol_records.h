// Byte offsets of the records the host's symbol services hand out: symbol,
// type, member and symbol-name records. 32-bit pointers, little-endian; the
// fields at 19 are unaligned.
#pragma once

#include <cstdint>

namespace symrec {
// SymbolRecord (findSymbol).
constexpr uint32_t kSymbolAddress = 19;
constexpr uint32_t kSymbolType = 28;
constexpr uint32_t kSymbolRecordSize = 32;

// TypeRecord.
constexpr uint32_t kTypeKind = 0;
constexpr uint32_t kTypeBase = 12;
constexpr uint32_t kTypeMembers = 16;
constexpr uint32_t kTypeRecordSize = 20;

// MemberRecord. The name is a "(text)" field: a pointer, or the characters
// up to the offset.
constexpr uint32_t kMemberNext = 0;
constexpr uint32_t kMemberName = 8;
constexpr uint32_t kMemberOffset = 19;
constexpr uint32_t kMemberNameRoom = kMemberOffset - kMemberName;
constexpr uint32_t kMemberRecordSize = 24;

// SymbolName (symbolAt).
constexpr uint32_t kSymbolNameText = 8;
constexpr uint32_t kSymbolNameRecordSize = 12;

// Type kinds.
constexpr uint8_t kKindScalar = 1;     // no members
constexpr uint8_t kKindDerived = 12;   // array or typedef: the members are those of its base
constexpr uint8_t kKindStructure = 13; // own member list
constexpr uint8_t kKindUnion = 14;     // own member list
} // namespace symrec
