// The wire format of every pane command: the 32-byte typed cell (CVarData), the
// 344-byte command block of ten cells (ArgBlock), the type codes, and the
// format-string packer.
#pragma once

#include <cstdint>
#include <initializer_list>

// Type codes of a cell; the letter in the comment is the packer's format character.
enum CellType : int32_t {
    kTypeNone = 0,    // x: placeholder, filled by hand
    kTypeBool = 1,    // b
    kTypeChar = 2,    // c
    kTypeUChar = 3,   // C
    kTypeShort = 4,   // h
    kTypeUShort = 5,  // H
    kTypeInt = 6,     // i
    kTypeUInt = 7,    // I
    kTypeLong = 8,    // l
    kTypeULong = 9,   // L: also handles and addresses
    kTypeInt64 = 10,  // m
    kTypeUInt64 = 11, // M
    kTypeFloat = 12,  // f
    kTypeDouble = 13, // d
    kTypeString = 14, // s: pointer to a NUL-terminated string
};

constexpr unsigned kCellValueSize = 8;
constexpr unsigned kCellCount = 10;

#pragma pack(push, 4)
struct CVarData {
    uint8_t value[kCellValueSize] = {}; // zeroed at construction: nothing uninitialised reaches the host
    int32_t type = kTypeNone;
    uint32_t text = 0; // address of the accompanying NUL-terminated text, or 0
    uint32_t reserved[4] = {};
};

struct ArgBlock {
    uint32_t handle = 0;   // the command's target: pane, item handle or subscriber key
    uint32_t reserved = 0; // never written after construction
    CVarData cells[kCellCount];
    uint32_t tail[4] = {};
};
#pragma pack(pop)

static_assert(sizeof(CVarData) == 32, "CVarData is 32 bytes");
static_assert(sizeof(ArgBlock) == 344, "ArgBlock is 344 bytes");

// Fills cells of `block` from `format`, one cell per character, reading the
// 32-bit argument slots in order (64-bit letters take two, low word first; 'f'
// takes the bit pattern of a single-precision value). A character outside the
// type table skips its cell and consumes nothing; 'x' consumes a slot and writes
// only the type. Text fields and reserved words are never written. Characters
// past the tenth cell are ignored, and a slot the caller did not supply reads 0.
void PackArgs(ArgBlock& block, const char* format, std::initializer_list<uint32_t> slots = {});

// The 32-bit slot of a pointer argument (a string, a context, a function).
inline uint32_t Slot(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
