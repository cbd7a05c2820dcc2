// Little-endian fields of a record of bytes (the host's records, the plug-in's
// cells and command blocks, target memory, a task's saved context), read and
// written by their offset inside the record, as LLVM's DataExtractor reads
// them: a field that does not lie wholly inside the record reads as 0 and is
// not written, and the reader or writer remembers that, to be checked once
// with Ok() where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byte_fields {
constexpr size_t kMaxWidth = 8; // bytes of the widest value
constexpr unsigned kBitsPerByte = 8;

constexpr bool Inside(size_t offset, size_t length, size_t size) {
    return offset <= size && length <= size - offset;
}
} // namespace byte_fields

class ByteReader {
public:
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    // The value of the `width` bytes (at most 8) at `offset`, least significant first.
    uint64_t Le(size_t offset, size_t width) const {
        if (data_ == nullptr || width > byte_fields::kMaxWidth ||
            !byte_fields::Inside(offset, width, size_)) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            value |= uint64_t{data_[offset + i]} << (byte_fields::kBitsPerByte * i);
        }
        return value;
    }
    uint8_t U8(size_t offset) const { return static_cast<uint8_t>(Le(offset, sizeof(uint8_t))); }
    uint16_t U16(size_t offset) const { return static_cast<uint16_t>(Le(offset, sizeof(uint16_t))); }
    uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Le(offset, sizeof(uint32_t))); }
    int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
    uint64_t U64(size_t offset) const { return Le(offset, sizeof(uint64_t)); }
    // A 32-bit field that holds an address of this process.
    const void* Pointer(size_t offset) const {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(U32(offset)));
    }
    // Copies `length` bytes from `offset`; false (nothing copied) when they do not all lie inside.
    bool Bytes(size_t offset, void* destination, size_t length) const {
        if (data_ == nullptr || !byte_fields::Inside(offset, length, size_)) {
            ok_ = false;
            return false;
        }
        if (length != 0) {
            std::memcpy(destination, data_ + offset, length);
        }
        return true;
    }

    // No field read so far lay outside the record.
    bool Ok() const { return ok_; }

private:
    const uint8_t* data_;
    size_t size_;
    mutable bool ok_ = true;
};

class ByteWriter {
public:
    ByteWriter(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}

    // Writes the low `width` bytes (at most 8) of `value` at `offset`, least significant first.
    bool Le(size_t offset, uint64_t value, size_t width) {
        if (data_ == nullptr || width > byte_fields::kMaxWidth ||
            !byte_fields::Inside(offset, width, size_)) {
            ok_ = false;
            return false;
        }
        for (size_t i = 0; i < width; ++i) {
            data_[offset + i] = static_cast<uint8_t>(value >> (byte_fields::kBitsPerByte * i));
        }
        return true;
    }
    bool U8(size_t offset, uint8_t value) { return Le(offset, value, sizeof value); }
    bool U16(size_t offset, uint16_t value) { return Le(offset, value, sizeof value); }
    bool U32(size_t offset, uint32_t value) { return Le(offset, value, sizeof value); }
    // A 32-bit field that holds an address of this process.
    bool Pointer(size_t offset, const void* pointer) {
        return U32(offset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
    }
    // Copies `length` bytes to `offset`; false (nothing written) when they do not all fit.
    bool Bytes(size_t offset, const void* source, size_t length) {
        if (data_ == nullptr || !byte_fields::Inside(offset, length, size_)) {
            ok_ = false;
            return false;
        }
        if (length != 0) {
            std::memcpy(data_ + offset, source, length);
        }
        return true;
    }

    // No field written so far lay outside the record.
    bool Ok() const { return ok_; }

private:
    uint8_t* data_;
    size_t size_;
    bool ok_ = true;
};
