#include "memory_images.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace {

constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;

bool ParseAddress(const std::string& text, uint32_t& address) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) {
        return false;
    }
    for (char c : digits) {
        unsigned char u = static_cast<unsigned char>(c);
        if (hex ? std::isxdigit(u) == 0 : std::isdigit(u) == 0) {
            return false;
        }
    }
    unsigned long long value = std::stoull(digits, nullptr, hex ? kHexBase : kDecimalBase);
    if (value >= kAddressSpace) {
        return false;
    }
    address = static_cast<uint32_t>(value);
    return true;
}

uint64_t End(const MemoryImage& image) {
    return uint64_t{image.address} + image.bytes.size();
}

} // namespace

bool LoadMemoryImage(const std::string& argument, MemoryImage& image, std::string& error) {
    size_t at = argument.rfind('@');
    if (at == std::string::npos || at == 0) {
        error = "bad --memory '" + argument + "': expected FILE@ADDRESS";
        return false;
    }
    image.file = argument.substr(0, at);
    if (!ParseAddress(argument.substr(at + 1), image.address)) {
        error = "bad --memory '" + argument + "': ADDRESS must be 0xHEX or decimal below 4 GiB";
        return false;
    }
    std::ifstream in(image.file, std::ios::binary);
    if (!in) {
        error = "cannot read memory image '" + image.file + "'";
        return false;
    }
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read memory image '" + image.file + "'";
        return false;
    }
    if (image.bytes.empty()) {
        error = "memory image '" + image.file + "' is empty";
        return false;
    }
    if (End(image) > kAddressSpace) {
        error = "memory image '" + image.file + "' reaches past the end of the 32-bit address space";
        return false;
    }
    return true;
}

bool CheckImagesDisjoint(const std::vector<MemoryImage>& images, std::string& error) {
    std::vector<const MemoryImage*> sorted;
    for (const MemoryImage& image : images) {
        sorted.push_back(&image);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const MemoryImage* a, const MemoryImage* b) { return a->address < b->address; });
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (End(*sorted[i - 1]) > sorted[i]->address) {
            error = "memory images '" + sorted[i - 1]->file + "' and '" + sorted[i]->file + "' overlap";
            return false;
        }
    }
    return true;
}

void OverlayImage(const MemoryImage& image, TargetMemory& memory) {
    uint32_t size = static_cast<uint32_t>(image.bytes.size());
    uint32_t done = 0;
    while (done < size) {
        uint32_t start = image.address + done;
        bool mapped = memory.IsMapped(start, 1);
        uint32_t run = 1;
        while (done + run < size && memory.IsMapped(start + run, 1) == mapped) {
            ++run;
        }
        if (!mapped) {
            memory.Map(start, run);
        }
        memory.Write(start, image.bytes.data() + done, run);
        done += run;
    }
}
