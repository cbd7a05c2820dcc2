#include "build_attributes.h"

namespace {

constexpr char kFormatVersion = 'A';
constexpr char kVendor[] = "aeabi";
constexpr uint8_t kTagFile = 1;
constexpr unsigned kLengthBytes = 4;
constexpr unsigned kUlebMostBytes = 5; // enough for 32 bits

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

class Reader {
public:
    Reader(const std::string& bytes, size_t begin, size_t end) : bytes_(bytes), at_(begin), end_(end) {}

    bool AtEnd() const { return at_ >= end_; }
    size_t At() const { return at_; }
    bool Byte(uint8_t& value) {
        if (at_ >= end_) {
            return false;
        }
        value = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }
    bool Word(uint32_t& value) {
        value = 0;
        for (unsigned i = 0; i < kLengthBytes; ++i) {
            uint8_t byte = 0;
            if (!Byte(byte)) {
                return false;
            }
            value |= uint32_t{byte} << (8 * i);
        }
        return true;
    }
    bool Uleb(unsigned& value) {
        value = 0;
        for (unsigned i = 0; i < kUlebMostBytes; ++i) {
            uint8_t byte = 0;
            if (!Byte(byte)) {
                return false;
            }
            value |= static_cast<unsigned>(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    bool String(std::string& value) {
        size_t nul = bytes_.find('\0', at_);
        if (nul == std::string::npos || nul >= end_) {
            return false;
        }
        value = bytes_.substr(at_, nul - at_);
        at_ = nul + 1;
        return true;
    }

private:
    const std::string& bytes_;
    size_t at_;
    size_t end_;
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
        if (!lengthField.Word(length) || length < kLengthBytes || length > section.size() - at) {
            return std::nullopt;
        }
        size_t end = at + length;
        Reader header(section, lengthField.At(), end);
        std::string vendor;
        if (!header.String(vendor)) {
            return std::nullopt;
        }
        if (vendor == kVendor) {
            for (size_t sub = header.At(); sub < end;) {
                Reader subsection(section, sub, end);
                uint8_t tag = 0;
                uint32_t size = 0;
                if (!subsection.Byte(tag) || !subsection.Word(size) || size < 1 + kLengthBytes ||
                    size > end - sub) {
                    return std::nullopt;
                }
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
    return hasArch ? std::optional<BuildTarget>(target) : std::nullopt;
}
