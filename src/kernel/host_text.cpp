#include "kernel/host_text.h"

#include "platform/win32.h"

#include <algorithm>
#include <cstring>

namespace {

// Protections under which a page can be read.
constexpr DWORD kReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kUnreadableModifiers = PAGE_GUARD | PAGE_NOACCESS;

// Host memory is read where the platform reports it readable. Under
// AddressSanitizer that memory may be the sanitizer's own (its shadow), which
// instrumented reads cannot touch: the readers of host texts below are left
// uninstrumented and call no intercepted library function.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_HOST_MEMORY_READER __attribute__((no_sanitize("address")))
#endif
#endif
#if !defined(CORVANE_HOST_MEMORY_READER) && defined(__SANITIZE_ADDRESS__)
#define CORVANE_HOST_MEMORY_READER __attribute__((no_sanitize("address")))
#endif
#ifndef CORVANE_HOST_MEMORY_READER
#define CORVANE_HOST_MEMORY_READER
#endif

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text in `length` bytes at `chars`: up to a NUL, else all of them.
CORVANE_HOST_MEMORY_READER HostText TextIn(const char* chars, size_t length, bool completeAtEnd) {
    size_t end = 0;
    while (end < length && chars[end] != '\0') {
        ++end;
    }
    HostText text;
    text.chars = chars;
    text.length = end;
    text.complete = end < length || completeAtEnd;
    return text;
}

} // namespace

CORVANE_HOST_MEMORY_READER bool HostText::Contains(const char* needle) const {
    const size_t needleLength = std::strlen(needle);
    for (size_t start = 0; start + needleLength <= length; ++start) {
        size_t i = 0;
        while (i < needleLength && chars[start + i] == needle[i]) {
            ++i;
        }
        if (i == needleLength) {
            return true;
        }
    }
    return needleLength == 0;
}

CORVANE_HOST_MEMORY_READER bool HostText::EqualsIgnoringCase(const char* text) const {
    if (!complete) {
        return false;
    }
    size_t i = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        if (LowerAscii(chars[i]) != LowerAscii(text[i])) {
            return false;
        }
    }
    return i == length && text[i] == '\0';
}

size_t ReadableRegion::BytesFrom(const void* pointer) {
    const uint64_t start = reinterpret_cast<uintptr_t>(pointer);
    if (pointer == nullptr) {
        return 0;
    }
    if (!known_ || start < begin_ || start >= end_) {
        MEMORY_BASIC_INFORMATION info = {};
        known_ = VirtualQuery(pointer, &info, sizeof info) == sizeof info;
        begin_ = reinterpret_cast<uintptr_t>(info.BaseAddress);
        end_ = begin_ + info.RegionSize;
        readable_ = info.State == MEM_COMMIT && (info.Protect & kUnreadableModifiers) == 0 &&
                    (info.Protect & kReadableProtections) != 0;
        if (!known_ || start < begin_ || start >= end_) {
            known_ = false; // an answer that does not describe the address
            return 0;
        }
    }
    return readable_ ? static_cast<size_t>(end_ - start) : 0;
}

HostText TextAt(const void* pointer, ReadableRegion& region) {
    const size_t readable = std::min(region.BytesFrom(pointer), kMaxPointedTextLength);
    if (readable == 0) {
        return HostText{};
    }
    return TextIn(static_cast<const char*>(pointer), readable, false);
}

HostText TextAt(const void* pointer) {
    ReadableRegion region;
    return TextAt(pointer, region);
}

HostText TextField::Inline() const {
    if (record_.IsNull()) {
        return HostText{};
    }
    return TextIn(static_cast<const char*>(record_.Base()) + offset_, room_, true);
}

bool TextField::Contains(const char* needle) const {
    ReadableRegion region;
    return Inline().Contains(needle) || Pointed(region).Contains(needle);
}

bool TextField::EqualsIgnoringCase(const char* text, ReadableRegion& region) const {
    return Inline().EqualsIgnoringCase(text) || Pointed(region).EqualsIgnoringCase(text);
}
