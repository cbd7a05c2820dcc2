// Copies of a built ELF file with one fault written into it, for the tests of
// bad input: a section header's size or address, a string table cut short, a
// DWARF type reference pointed elsewhere, the file cut off.
#pragma once

#include <cstdint>
#include <string>

// Copies `from` to `to` with section `section`'s address and size replaced.
bool PatchSection(const std::string& from, const std::string& to, const std::string& section,
                  uint32_t address, uint32_t size);
// The address a section has in `elf` (0 when there is none).
uint32_t SectionAddress(const std::string& elf, const std::string& section);

// Copies `from` to `to` with .debug_str ending right after the characters of
// the variable `variable`'s name, so that its last string has no NUL, and the
// file's byte after it (the old NUL) made a letter.
bool CutDebugStrAfterName(const std::string& from, const std::string& to, const std::string& variable);

// Copies `from` to `to` with the type of the unnamed member of structure
// `structure` pointed at that structure itself.
bool PointUnnamedMemberAtItsStructure(const std::string& from, const std::string& to,
                                      const std::string& structure);

// Copies the first `bytes` bytes of `from` to `to`.
bool CopyPrefix(const std::string& from, const std::string& to, uint64_t bytes);
