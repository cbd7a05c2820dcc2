/*
 * Reads the build target (architecture, profile, floating-point and vector extension) from an ARM
 * build attributes section held as raw bytes. ReadBuildAttributes walks three nested levels:
 * vendor blocks, their subsections, and the tag and value pairs that ReadFileAttributes takes from
 * a file subsection. Each level gets its own Reader bounded by the length just checked, so a
 * damaged value cannot run into the next block. Any malformed length or value it meets ends the
 * whole read with no result.
 */
#include "context/build_attributes.h"

#include "base/byte_fields.h"

#include <cstring>

namespace {

constexpr char kFormatVersion = 'A';
constexpr char kVendor[] = "aeabi";
constexpr uint8_t kTagFile = 1;
constexpr unsigned kLengthBytes = 4;
constexpr unsigned kUlebMostBytes = 5; // enough for 32 bits
constexpr unsigned kUlebBitsPerByte = 7;
constexpr uint8_t kUlebValueBits = 0x7F;
constexpr uint8_t kUlebMoreBit = 0x80;

// Tag numbers (the ABI's addenda), and which of them hold a string.
enum Tag : unsigned {
    kCpuRawName = 4,
    kCpuName = 5,
    kCpuArch = 6,
    kCpuArchProfile = 7,
    kFpArch = 10,
    kCompatibility = 32, // a number, then a string
    kMveArch = 48,
    kAlsoCompatibleWith = 65,
    kConformance = 67,
};
constexpr unsigned kFirstGenericTag = 32; // from here on: odd tags hold strings, even ones numbers

// The attributes' encodings (32-bit lengths, ULEB128 numbers, strings that
// end in a NUL) read in order from [begin, end) of the section.
class Reader {
public:
    // The caller must have checked that begin <= end <= bytes.size(), since end - begin is
    // unsigned. The Reader points into bytes, which must outlive it.
    Reader(const std::string& bytes, size_t begin, size_t end)
        : data_(bytes.data() + begin), begin_(begin), bytes_(data_, end - begin) {}

    bool AtEnd() const { return bytes_.Left() == 0; }
    // An offset in the whole section, not in this range, so that it can serve as the begin of a
    // nested Reader.
    size_t At() const { return begin_ + bytes_.Position(); }
    bool Byte(uint8_t& value) {
        const uint8_t* at = bytes_.Bytes(1);
        value = at == nullptr ? 0 : *at;
        return at != nullptr;
    }
    bool Word(uint32_t& value) {
        value = bytes_.U32();
        return bytes_.Ok();
    }
    // Puts together seven bits per byte, lowest first, until a byte has its top bit clear: 0xC3
    // 0x01 gives 0x43 + (1 << 7) = 195. Fails when the range ends first or the fifth byte still
    // asks for more.
    bool Uleb(unsigned& value) {
        value = 0;
        for (unsigned i = 0; i < kUlebMostBytes; ++i) {
            uint8_t byte = 0;
            if (!Byte(byte)) {
                return false;
            }
            value |= static_cast<unsigned>(byte & kUlebValueBits) << (kUlebBitsPerByte * i);
            if ((byte & kUlebMoreBit) == 0) {
                return true;
            }
        }
        return false;
    }
    bool String(std::string& value) {
        const char* from = data_ + bytes_.Position();
        // The search stops at the end of the range, so an unterminated string fails.
        const void* nul = std::memchr(from, '\0', bytes_.Left());
        if (nul == nullptr) {
            return false;
        }
        value = bytes_.Text(static_cast<size_t>(static_cast<const char*>(nul) - from));
        // Steps over the NUL, which is not part of the value.
        bytes_.Skip(1);
        return bytes_.Ok();
    }

private:
    // Must stay declared before bytes_, whose initializer uses it.
    const char* data_;
    size_t begin_;
    ByteReader bytes_;
};

bool HoldsString(unsigned tag) {
    if (tag < kFirstGenericTag) {
        return tag == kCpuRawName || tag == kCpuName;
    }
    return tag == kAlsoCompatibleWith || tag == kConformance || tag % 2 == 1;
}

// The attributes of one Tag_File subsection, from `reader` to its end.
bool ReadFileAttributes(Reader& reader, BuildTarget& target, bool& hasArch) {
    while (!reader.AtEnd()) {
        unsigned tag = 0;
        if (!reader.Uleb(tag)) {
            return false;
        }
        unsigned number = 0;
        std::string text;
        // Every value is read, even of tags ignored below, because its encoding alone tells where
        // the next tag starts.
        if (tag == kCompatibility) {
            if (!reader.Uleb(number) || !reader.String(text)) {
                return false;
            }
        } else if (HoldsString(tag)) {
            if (!reader.String(text)) {
                return false;
            }
        } else if (!reader.Uleb(number)) {
            return false;
        }
        switch (tag) {
        case kCpuArch:
            target.arch = number;
            hasArch = true;
            break;
        case kCpuArchProfile:
            // The profile is stored as a character code: 77 is 'M'.
            target.profile = static_cast<char>(number);
            break;
        case kFpArch:
            target.fpArch = number;
            break;
        case kMveArch:
            target.mveArch = number;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

std::optional<BuildTarget> ReadBuildAttributes(const std::string& section) {
    if (section.empty() || section[0] != kFormatVersion) {
        return std::nullopt;
    }
    BuildTarget target;
    bool hasArch = false;
    for (size_t at = 1; at < section.size();) {
        Reader lengthField(section, at, section.size());
        uint32_t length = 0;
        // The length counts its own four bytes, so a smaller one is malformed, and a zero would
        // keep the loop in place. Comparing with the bytes left avoids an overflow in at + length.
        if (!lengthField.Word(length) || length < kLengthBytes || length > section.size() - at) {
            return std::nullopt;
        }
        size_t end = at + length;
        Reader header(section, lengthField.At(), end);
        std::string vendor;
        if (!header.String(vendor)) {
            return std::nullopt;
        }
        // Other vendors' blocks are stepped over whole by their length.
        if (vendor == kVendor) {
            for (size_t sub = header.At(); sub < end;) {
                Reader subsection(section, sub, end);
                uint8_t tag = 0;
                uint32_t size = 0;
                // The size counts the tag byte and the length field too, so 5 is an empty
                // subsection.
                if (!subsection.Byte(tag) || !subsection.Word(size) || size < 1 + kLengthBytes ||
                    size > end - sub) {
                    return std::nullopt;
                }
                // Subsections with another tag are skipped by their size.
                if (tag == kTagFile) {
                    Reader attributes(section, subsection.At(), sub + size);
                    if (!ReadFileAttributes(attributes, target, hasArch)) {
                        return std::nullopt;
                    }
                }
                sub += size;
            }
        }
        at = end;
    }
    // Well-formed attributes that never name an architecture also give no result.
    return hasArch ? std::optional<BuildTarget>(target) : std::nullopt;
}
