// Raw memory images (e.g. a RAM dump taken after a crash) given as
// FILE@ADDRESS and laid over a target's memory.
#pragma once

#include "target/target_memory.h"

#include <cstdint>
#include <string>
#include <vector>

struct MemoryImage {
    std::string file;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// Parses FILE@ADDRESS (ADDRESS in hexadecimal with 0x, or decimal; the last
// '@' separates) and reads the file. The image must not be empty nor reach
// past 4 GiB. False with a one-line reason.
bool LoadMemoryImage(const std::string& argument, MemoryImage& image, std::string& error);

// False with a reason naming both files when two images share a byte.
bool CheckImagesDisjoint(const std::vector<MemoryImage>& images, std::string& error);

// Writes the image over `memory`: bytes already mapped (the ELF's sections)
// are replaced, the others are mapped anew.
void OverlayImage(const MemoryImage& image, TargetMemory& memory);
