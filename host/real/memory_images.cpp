/*
 * Turns FILE@ADDRESS arguments into read-only file mappings and answers target reads from them,
 * taking the bytes between them from the program's sections. LoadMemoryImage parses, opens, checks
 * the limits, maps, and then registers the mapping with the SIGBUS guard, which
 * MappedBytes::Release takes off again before unmapping. ReadOverlaid walks the spans in address
 * order and relies on them being disjoint, which CheckImagesDisjoint establishes beforehand. Range
 * ends are held in 64 bits, so an end of exactly 4 GiB does not wrap to 0.
 */
#include "real/memory_images.h"

#include "input/input_file.h"
#include "real/mapped_input_guard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr size_t kMaxHexDigits = 8;
constexpr size_t kMaxDecimalDigits = 10;
constexpr uint64_t kMiB = uint64_t{1} << 20;

// The digit limits keep std::stoull from throwing: ten decimal digits reach at most 9999999999,
// well within 64 bits. That is still above 4 GiB, hence the later value check: "4294967295"
// passes, "4294967296" does not. A bare "0x" is taken as decimal and fails at the 'x'.
bool ParseAddress(const std::string& text, uint32_t& address) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? kMaxHexDigits : kMaxDecimalDigits)) {
        return false;
    }
    for (char c : digits) {
        // The character tests are undefined for negative values, which a plain char above 0x7F can
        // be.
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

// The span holding `address`, or the first one above it, or the end.
std::vector<MemorySpan>::const_iterator SpanAtOrAfter(const std::vector<MemorySpan>& sorted,
                                                      uint32_t address) {
    // End() is exclusive, so a span at 0x1000 of 0x100 bytes is passed over for address 0x1100.
    return std::find_if(sorted.begin(), sorted.end(),
                        [address](const MemorySpan& span) { return span.End() > address; });
}

// Pointers are sorted because an image owns its mapping and cannot be copied; they hold only while
// `images` is neither resized nor destroyed.
std::vector<const MemoryImage*> ByAddress(const std::vector<MemoryImage>& images) {
    std::vector<const MemoryImage*> sorted;
    for (const MemoryImage& image : images) {
        sorted.push_back(&image);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const MemoryImage* a, const MemoryImage* b) { return a->address < b->address; });
    return sorted;
}

} // namespace

MappedBytes::~MappedBytes() {
    Release();
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
    // The source must forget the mapping, or its destructor would unmap bytes that now belong
    // here.
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
    if (this != &other) {
        // After Release this object is empty, so the swaps leave `other` empty as well.
        Release();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    return *this;
}

void MappedBytes::Release() {
    if (data_ != nullptr) {
        // The guard goes first: once unmapped, the range may be reused, and a fault there would be
        // blamed on this file.
        UnguardMappedInput(data_);
        munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
}

bool MappedBytes::Map(int fd, size_t size) {
    // The old mapping is dropped even when the new one then fails, which leaves the object empty.
    Release();
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        return false;
    }
    data_ = data;
    size_ = size;
    return true;
}

bool ParseImageArgument(const std::string& argument, std::string& file, uint32_t& address,
                        std::string& error) {
    size_t at = argument.rfind('@');
    if (at == std::string::npos || at == 0) {
        error = "bad --memory '" + argument + "': expected FILE@ADDRESS";
        return false;
    }
    if (!ParseAddress(argument.substr(at + 1), address)) {
        error = "bad --memory '" + argument + "': ADDRESS must be 0xHEX or decimal below 4 GiB";
        return false;
    }
    file = argument.substr(0, at);
    return true;
}

bool LoadMemoryImage(const std::string& argument, MemoryImage& image, std::string& error) {
    if (!ParseImageArgument(argument, image.file, image.address, error)) {
        return false;
    }
    const std::string name = "memory image '" + image.file + "'";
    InputFile file;
    if (!file.Open(image.file, name, error)) {
        return false;
    }
    uint64_t size = file.Size();
    if (size > kMaxImageBytes) {
        error = name + " holds " + std::to_string(size / kMiB) + " MiB, more than the " +
                std::to_string(kMaxImageBytes / kMiB) + " MiB that images may hold";
        return false;
    }
    // An image of 0x1000 bytes at 0xFFFFF000 ends exactly at 4 GiB and fits; one byte more does
    // not.
    if (uint64_t{image.address} + size > kAddressSpace) {
        error = name + " reaches past the end of the 32-bit address space";
        return false;
    }
    if (!image.bytes.Map(file.Descriptor(), static_cast<size_t>(size))) {
        error = "cannot map " + name + ": " + std::strerror(errno);
        return false;
    }
    // The guard is keyed by the data pointer, which stays the same when the image is moved, so
    // Release still finds it.
    GuardMappedInput(image.bytes.Data(), image.bytes.Size(), name);
    return true;
}

bool CheckImagesDisjoint(const std::vector<MemoryImage>& images, std::string& error) {
    std::vector<const MemoryImage*> sorted = ByAddress(images);
    // In address order, comparing neighbours is enough: if two images overlap, some neighbouring
    // pair does too. Images that only touch, one ending at 0x2000 and the next starting there,
    // pass.
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1]->End() > sorted[i]->address) {
            error = "memory images '" + sorted[i - 1]->file + "' and '" + sorted[i]->file + "' overlap";
            return false;
        }
    }
    return true;
}

bool ReadOverlaid(const std::vector<MemoryImage>& images, const TargetMemory& sections, uint32_t address,
                  uint32_t length, void* destination) {
    std::vector<MemorySpan> spans;
    for (const MemoryImage& image : images) {
        spans.push_back(image.Span());
    }
    return ReadOverlaid(spans, sections, address, length, destination);
}

bool ReadOverlaid(const std::vector<MemorySpan>& spans, const TargetMemory& sections, uint32_t address,
                  uint32_t length, void* destination) {
    if (spans.empty()) {
        return sections.Read(address, length, destination);
    }
    uint64_t end = uint64_t{address} + length;
    if (end > kAddressSpace) {
        return false;
    }
    std::vector<MemorySpan> sorted = spans;
    std::sort(sorted.begin(), sorted.end(),
              [](const MemorySpan& a, const MemorySpan& b) { return a.address < b.address; });
    std::vector<uint8_t> bytes(length); // the destination stays untouched until every piece is read
    uint64_t position = address;
    while (position < end) {
        // Each round serves one piece from a single source. Reading 0x40 bytes at 0x0FF0 with a
        // span of 0x10 bytes at 0x1000 takes 0x10 from the sections, 0x10 from the span and the
        // last 0x20 from the sections.
        auto span = SpanAtOrAfter(sorted, static_cast<uint32_t>(position));
        uint32_t offset = static_cast<uint32_t>(position - address);
        if (span != sorted.end() && span->address <= position) {
            uint64_t piece = std::min(end, span->End()) - position;
            std::memcpy(bytes.data() + offset, span->data + (position - span->address),
                        static_cast<size_t>(piece));
            position += piece;
            continue;
        }
        // A gap lasts until the next span or the end of the read. The span found starts above
        // `position` here, so the piece is not empty and the loop advances.
        uint64_t until = span == sorted.end() ? end : std::min<uint64_t>(end, span->address);
        uint32_t piece = static_cast<uint32_t>(until - position);
        if (!sections.Read(static_cast<uint32_t>(position), piece, bytes.data() + offset)) {
            return false;
        }
        position = until;
    }
    // With length 0 the destination may be null, which memcpy does not allow even for no bytes.
    if (length != 0) {
        std::memcpy(destination, bytes.data(), length);
    }
    return true;
}
