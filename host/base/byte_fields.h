// Little-endian fields of a record of bytes, as LLVM's DataExtractor reads
// them: by their offset inside a record of known size (the host's records,
// the plug-in's cells and command blocks, target memory, a task's saved
// context), or one after another from the start (a file format). A field
// that does not lie wholly inside the record reads as 0 and is not written,
// and the reader or writer remembers that, to be checked once with Ok()
// where it matters; once a field read in order fell outside, so do the
// fields after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

    // ---- by offset ----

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

    // ---- one after another ----

    uint16_t U16() { return static_cast<uint16_t>(Next(sizeof(uint16_t))); }
    uint32_t U32() { return static_cast<uint32_t>(Next(sizeof(uint32_t))); }
    uint64_t U64() { return Next(sizeof(uint64_t)); }
    // The next `count` bytes (null when fewer are left).
    const uint8_t* Bytes(size_t count) {
        if (!ok_ || data_ == nullptr || !byte_fields::Inside(position_, count, size_)) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = data_ + position_;
        position_ += count;
        return at;
    }
    std::string Text(size_t count) {
        const uint8_t* at = Bytes(count);
        return at == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(at), count);
    }
    void Skip(size_t count) { Bytes(count); }
    // Skips up to the next multiple of `alignment` (of the record's start).
    void Align(size_t alignment) { Skip((alignment - position_ % alignment) % alignment); }
    size_t Position() const { return position_; }
    size_t Left() const { return ok_ ? size_ - position_ : 0; }

    // No field read so far lay outside the record.
    bool Ok() const { return ok_; }

private:
    uint64_t Next(size_t width) {
        const size_t at = position_;
        return Bytes(width) == nullptr ? 0 : Le(at, width);
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    mutable bool ok_ = true;
};

class ByteWriter {
public:
    // A record of its own, which grows as fields are appended.
    ByteWriter() = default;
    // The `size` bytes at `data`, written in place.
    ByteWriter(void* data, size_t size)
        : fixed_(static_cast<uint8_t*>(data)), fixedSize_(size), own_(false) {}

    // ---- by offset, inside what the record holds ----

    // Writes the low `width` bytes (at most 8) of `value` at `offset`, least significant first.
    bool Le(size_t offset, uint64_t value, size_t width) {
        if (Base() == nullptr || width > byte_fields::kMaxWidth ||
            !byte_fields::Inside(offset, width, Size())) {
            ok_ = false;
            return false;
        }
        for (size_t i = 0; i < width; ++i) {
            Base()[offset + i] = static_cast<uint8_t>(value >> (byte_fields::kBitsPerByte * i));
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
        if (Base() == nullptr || !byte_fields::Inside(offset, length, Size())) {
            ok_ = false;
            return false;
        }
        if (length != 0) {
            std::memcpy(Base() + offset, source, length);
        }
        return true;
    }

    // ---- appended, to a record of its own (a record in place takes none) ----

    void U16(uint16_t value) { Append(value, sizeof value); }
    void U32(uint32_t value) { Append(value, sizeof value); }
    void U64(uint64_t value) { Append(value, sizeof value); }
    void Bytes(const void* data, size_t size) {
        if (Grows()) {
            const uint8_t* from = static_cast<const uint8_t*>(data);
            bytes_.insert(bytes_.end(), from, from + size);
        }
    }
    void Text(const std::string& text) { Bytes(text.data(), text.size()); }
    void Zeros(size_t count) {
        if (Grows()) {
            bytes_.insert(bytes_.end(), count, 0);
        }
    }
    // Zeros up to the next multiple of `alignment`.
    void Align(size_t alignment) { Zeros((alignment - bytes_.size() % alignment) % alignment); }
    std::vector<uint8_t>& Data() { return bytes_; }

    size_t Size() const { return own_ ? bytes_.size() : fixedSize_; }
    // No field written so far lay outside the record.
    bool Ok() const { return ok_; }

private:
    uint8_t* Base() { return own_ ? bytes_.data() : fixed_; }
    bool Grows() {
        ok_ = ok_ && own_;
        return own_;
    }
    void Append(uint64_t value, size_t width) {
        if (Grows()) {
            Zeros(width);
            Le(bytes_.size() - width, value, width);
        }
    }

    uint8_t* fixed_ = nullptr;
    size_t fixedSize_ = 0;
    bool own_ = true;
    std::vector<uint8_t> bytes_;
    bool ok_ = true;
};
