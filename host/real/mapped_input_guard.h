// A file mapped into memory (a memory image, the ELF file while it is read)
// that another program cuts short while it is mapped: reading a page past
// its new end raises SIGBUS. Instead of dying by the signal, corvane-host
// ends with one line that names the file and exit status 1. A SIGBUS outside
// every guarded mapping is left to the system as before.
#pragma once

#include <cstddef>
#include <string>

// Guards [start, start + size) as the bytes of `name` from now on.
void GuardMappedInput(const void* start, size_t size, const std::string& name);
// Ends the guard of the mapping at `start` (before it is unmapped).
void UnguardMappedInput(const void* start);
