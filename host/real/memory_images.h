// Raw memory images (e.g. a RAM dump taken after a crash) given as
// FILE@ADDRESS and laid over a program's sections. An image is mapped
// read-only from its file, never copied, so that its size costs no memory.
#pragma once

#include "target/target_memory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most bytes all images of a run may hold together: far beyond any RAM
// dump of the targets this host is for, well inside a 32-bit process.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 30;

// A file's bytes mapped read-only into this process, unmapped when destroyed.
class MappedBytes {
public:
    MappedBytes() = default;
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    // Maps the first `size` bytes of the open file `fd`; false when the
    // system refuses (errno says why).
    bool Map(int fd, size_t size);
    const uint8_t* Data() const { return static_cast<const uint8_t*>(data_); }
    size_t Size() const { return size_; }

private:
    void Release();

    void* data_ = nullptr;
    size_t size_ = 0;
};

// Bytes that some file holds for target memory at `address`.
struct MemorySpan {
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;

    uint64_t End() const { return uint64_t{address} + size; }
};

struct MemoryImage {
    std::string file;
    uint32_t address = 0;
    MappedBytes bytes;

    uint64_t End() const { return uint64_t{address} + bytes.Size(); }
    MemorySpan Span() const { return {address, bytes.Data(), bytes.Size()}; }
};

// Splits FILE@ADDRESS (ADDRESS in hexadecimal with 0x, or decimal, below
// 4 GiB; the last '@' separates). False with a one-line reason: the argument
// itself is wrong.
bool ParseImageArgument(const std::string& argument, std::string& file, uint32_t& address,
                        std::string& error);

// Parses the argument and maps the file, which must be a regular file that is
// neither empty nor larger than kMaxImageBytes, and whose bytes at ADDRESS do
// not reach past 4 GiB. False with a one-line reason.
bool LoadMemoryImage(const std::string& argument, MemoryImage& image, std::string& error);

// False with a reason naming both files when two images share a byte.
bool CheckImagesDisjoint(const std::vector<MemoryImage>& images, std::string& error);

// Target memory as `sections` with the images laid over them: bytes inside an
// image come from it, the others from the sections. A read that touches a byte
// neither holds fails whole and leaves `destination` untouched. The images
// must be disjoint.
bool ReadOverlaid(const std::vector<MemoryImage>& images, const TargetMemory& sections, uint32_t address,
                  uint32_t length, void* destination);
// The same over spans of bytes, which must be disjoint.
bool ReadOverlaid(const std::vector<MemorySpan>& spans, const TargetMemory& sections, uint32_t address,
                  uint32_t length, void* destination);
