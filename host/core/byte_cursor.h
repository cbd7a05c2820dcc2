// Little-endian bytes of a file format, written and read field by field. The
// reader is bounded: a read past the end yields zeros and marks the reader
// failed, so that a record is checked once, after its fields are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteWriter {
public:
    void U16(uint16_t value) { Le(value, sizeof value); }
    void U32(uint32_t value) { Le(value, sizeof value); }
    void U64(uint64_t value) { Le(value, sizeof value); }
    void Bytes(const void* data, size_t size) {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
    }
    void Text(const std::string& text) { Bytes(text.data(), text.size()); }
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // Zeros up to the next multiple of `alignment`.
    void Align(size_t alignment) { Zeros((alignment - bytes_.size() % alignment) % alignment); }
    // Overwrites `width` bytes at `offset`, written before, with a value.
    void Patch(size_t offset, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }

    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t>& Data() { return bytes_; }

private:
    void Le(uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    std::vector<uint8_t> bytes_;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint16_t U16() { return static_cast<uint16_t>(Le(sizeof(uint16_t))); }
    uint32_t U32() { return static_cast<uint32_t>(Le(sizeof(uint32_t))); }
    uint64_t U64() { return Le(sizeof(uint64_t)); }
    // The next `count` bytes (null when fewer are left).
    const uint8_t* Bytes(size_t count) {
        if (!Has(count)) {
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
    // Skips up to the next multiple of `alignment` (of the reader's start).
    void Align(size_t alignment) { Skip((alignment - position_ % alignment) % alignment); }

    bool Ok() const { return ok_; }
    size_t Position() const { return position_; }
    size_t Left() const { return ok_ ? size_ - position_ : 0; }

private:
    bool Has(size_t count) {
        if (!ok_ || count > size_ - position_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    uint64_t Le(size_t width) {
        const uint8_t* at = Bytes(width);
        uint64_t value = 0;
        for (size_t i = 0; at != nullptr && i < width; ++i) {
            value |= uint64_t{at[i]} << (8 * i);
        }
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};
