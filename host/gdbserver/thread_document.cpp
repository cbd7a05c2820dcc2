/*
 * Builds the thread list as XML and cuts it into replies. ThreadDocument joins one element per id
 * of the table, passing names and details through XmlText, and XferPiece takes the part that a
 * range decoded by ParseXferRange asks for. Nothing here keeps state, so a caller must pass the
 * same document for every read of a series or the pieces will not join.
 */
#include "thread_document.h"

#include "packet_translation.h"
#include "rsp_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kHeader[] = "<?xml version=\"1.0\"?>\n<threads>\n";
constexpr char kFooter[] = "</threads>\n";
// '#', '$', '}' and '*' are left out along with XML's own characters, so escaped text needs no
// protocol escaping that would lengthen a reply after XferPiece measured it.
constexpr char kPlain[] = " !%()+,-./:;=?@[]^_`{|~"; // printable characters without a meaning
constexpr unsigned char kFirstPrintable = 0x20;
constexpr char kControlShown = '?';
constexpr size_t kMaxNumberDigits = 8;
constexpr char kMorePiece = 'm';
constexpr char kLastPiece = 'l';

bool IsPlain(unsigned char c) {
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // strchr also finds the terminating zero, so a zero byte must be ruled out first.
    return letterOrDigit || (c != '\0' && std::strchr(kPlain, c) != nullptr);
}

bool ParseHexSize(const std::string& digits, size_t& value) {
    // Eight hex digits reach at most FFFFFFFF, so stoul cannot overflow.
    if (digits.empty() || digits.size() > kMaxNumberDigits || !IsHex(digits)) {
        return false;
    }
    value = std::stoul(digits, nullptr, 16);
    return true;
}

} // namespace

std::string XmlText(const std::string& text) {
    std::string xml;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (IsPlain(byte)) {
            xml += c;
        } else if (byte < kFirstPrintable) {
            xml += kControlShown; // XML has no character for it, not even as a reference
        } else {
            // The longest reference, "&#xFF;", takes seven bytes with its terminator.
            char reference[8];
            std::snprintf(reference, sizeof reference, "&#x%X;", byte);
            xml += reference;
        }
    }
    return xml;
}

std::string ThreadDocument(const ThreadTable& threads,
                           const std::function<std::string(uint32_t id)>& details) {
    std::string document = kHeader;
    for (uint32_t id : threads.Ids()) {
        const TaskThread* task = threads.Find(id);
        document += "<thread id=\"" + ThreadIdText(id) + "\"";
        if (task != nullptr && !task->name.empty()) {
            document += " name=\"" + XmlText(task->name) + "\"";
        }
        document += ">" + XmlText(details(id)) + "</thread>\n";
    }
    return document + kFooter;
}

std::string NoThreadDocument() {
    return std::string(kHeader) + kFooter;
}

std::optional<XferRange> ParseXferRange(const std::string& text) {
    size_t comma = text.find(',');
    XferRange range;
    if (comma == std::string::npos || !ParseHexSize(text.substr(0, comma), range.offset) ||
        !ParseHexSize(text.substr(comma + 1), range.length)) {
        return std::nullopt;
    }
    return range;
}

std::string XferPiece(const std::string& document, const XferRange& range, size_t maxPayload) {
    // An offset past the end becomes the end, since substr would throw there; the reply is then a
    // bare 'l'.
    size_t offset = std::min(range.offset, document.size());
    // One byte is kept for the marker: with maxPayload 41, a request for 64 bytes yields at most
    // 40.
    size_t length = std::min(range.length, maxPayload > 1 ? maxPayload - 1 : 0);
    std::string piece = document.substr(offset, length);
    return (offset + piece.size() < document.size() ? kMorePiece : kLastPiece) + piece;
}
