// The thread list as a debugger reads it with "qXfer:threads:read": an XML
// document with a <thread> per thread, its id (hex, as the other packets write
// it), the task's name and, as its text, the thread's details. Names and
// details come from the target: every character XML or the remote protocol
// gives a meaning to, and every byte from 0x7F up (as the Latin-1 character of
// that number), is a character reference, and a control character, which XML
// cannot hold at all, is a '?', so that any name makes a well-formed document.
#pragma once

#include "thread_table.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The document of the threads, with `details` beside each (by thread id).
std::string ThreadDocument(const ThreadTable& threads,
                           const std::function<std::string(uint32_t id)>& details);
// The document of no threads at all (nothing attached).
std::string NoThreadDocument();

// `text` as XML character data or attribute value.
std::string XmlText(const std::string& text);

// What "qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH" asks for, after the annex.
struct XferRange {
    size_t offset = 0;
    size_t length = 0;
};
// "OFFSET,LENGTH" in hex; nothing when malformed.
std::optional<XferRange> ParseXferRange(const std::string& text);
// The reply to a read of `range` of `document`: 'm' and the piece when more
// follows, 'l' and the piece (maybe empty) at its end; at most `maxPayload`
// bytes in all.
std::string XferPiece(const std::string& document, const XferRange& range, size_t maxPayload);
