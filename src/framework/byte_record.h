// Reading and writing little-endian fields of byte records at explicit offsets
// (host records, cells, menu nodes). Fields may be unaligned. A reader over a
// null record reads every field as 0.
#pragma once

#include <cstdint>
#include <cstring>

class ByteRecord {
public:
    explicit ByteRecord(const void* base) : base_(static_cast<const uint8_t*>(base)) {}

    bool IsNull() const { return base_ == nullptr; }
    const void* Base() const { return base_; }

    uint8_t U8(uint32_t offset) const { return base_ == nullptr ? 0 : base_[offset]; }
    uint16_t U16(uint32_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
    uint32_t U32(uint32_t offset) const { return static_cast<uint32_t>(Le(offset, 4)); }
    uint64_t U64(uint32_t offset) const { return Le(offset, 8); }
    int32_t I32(uint32_t offset) const { return static_cast<int32_t>(U32(offset)); }

    // A 32-bit pointer field.
    const void* Pointer(uint32_t offset) const {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(U32(offset)));
    }
    const char* Text(uint32_t offset) const { return static_cast<const char*>(Pointer(offset)); }
    ByteRecord Record(uint32_t offset) const { return ByteRecord(Pointer(offset)); }

private:
    uint64_t Le(uint32_t offset, unsigned width) const {
        if (base_ == nullptr) {
            return 0;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value |= static_cast<uint64_t>(base_[offset + i]) << (8 * i);
        }
        return value;
    }

    const uint8_t* base_;
};

// Writes the low `width` bytes of `value` little-endian at `offset`.
inline void PutLe(void* base, uint32_t offset, uint64_t value, unsigned width) {
    auto* bytes = static_cast<uint8_t*>(base) + offset;
    for (unsigned i = 0; i < width; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline void PutU32(void* base, uint32_t offset, uint32_t value) {
    PutLe(base, offset, value, 4);
}

inline void PutPointer(void* base, uint32_t offset, const void* pointer) {
    PutU32(base, offset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}
