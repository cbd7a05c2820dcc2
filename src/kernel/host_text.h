// Texts the host hands over, read without ever faulting the host process.
//
// A text behind a pointer is read only where the platform (VirtualQuery)
// reports committed, readable memory, and never past the end of that region.
// A record field marked "(text)" may hold the characters themselves (up to
// the next field) or a pointer to them, as the host chooses: the characters
// in the record are tried first, the pointer after them.
#pragma once

#include "framework/byte_record.h"

#include <cstddef>
#include <cstdint>

// The characters of a text as far as they could be read: up to its NUL, or
// to the end of the field or of the readable memory that holds it.
struct HostText {
    const char* chars = nullptr;
    size_t length = 0;
    // Its end is known: a NUL, or the end of the field that holds it. False
    // when readable memory ended first (the text may go on beyond it).
    bool complete = false;

    bool Empty() const { return length == 0; }
    // `needle` occurs in the characters read (case-sensitive).
    bool Contains(const char* needle) const;
    // The whole text equals `text` without regard to ASCII letter case.
    bool EqualsIgnoringCase(const char* text) const;
};

// The region the platform last described, readable or not. A walk over host
// records keeps one while it makes no host call (the host works on one
// thread: nothing maps or unmaps its memory meanwhile), so that pointers into
// one region cost one query.
class ReadableRegion {
public:
    // The bytes from `pointer` to the end of its region when that is
    // committed and readable; 0 otherwise.
    size_t BytesFrom(const void* pointer);

private:
    bool known_ = false;
    bool readable_ = false;
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
};

// A text behind a pointer, read no further than the readable memory it lies
// in and at most kMaxPointedTextLength characters; empty when the pointer is
// null or its memory is not committed and readable.
HostText TextAt(const void* pointer, ReadableRegion& region);
HostText TextAt(const void* pointer);
constexpr size_t kMaxPointedTextLength = 0xFFFF;

// A record field marked "(text)": `room` bytes at `offset` (the bytes up to
// the record's next field) that hold the characters or, in their first four
// bytes, a pointer to them.
class TextField {
public:
    TextField(ByteRecord record, uint32_t offset, uint32_t room)
        : record_(record), offset_(offset), room_(room) {}

    // The characters in the record, up to a NUL or the end of the room.
    HostText Inline() const;
    // The text the first four bytes point to.
    HostText Pointed(ReadableRegion& region) const { return TextAt(record_.Pointer(offset_), region); }

    // Either form holds `needle` (the characters in the record are tried first).
    bool Contains(const char* needle) const;
    // Either form equals `text` without regard to case.
    bool EqualsIgnoringCase(const char* text, ReadableRegion& region) const;

private:
    ByteRecord record_;
    uint32_t offset_;
    uint32_t room_;
};
