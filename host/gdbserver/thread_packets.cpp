/*
 * Answers each thread query with one reply and reports the packet consumed, errors included. Two
 * answers can span several packets: First and More share the count in listed_, while Document
 * keeps its XML in document_ so that later offsets read the same text. Selections are checked for
 * existence here and then stored in threads_, which register and resume packets draw on.
 */
#include "thread_packets.h"

#include "packet_translation.h"
#include "rsp_text.h"
#include "server_replies.h"
#include "stack_view.h"
#include "thread_document.h"

#include <vector>

namespace {
constexpr char kLastList[] = "l";
constexpr char kMoreList = 'm';
constexpr char kCurrentThread[] = "QC";
constexpr size_t kSelectPrefix = 2; // "Hg", "Hc"
constexpr char kThreadsRead[] = "qXfer:threads:read::";
} // namespace

Handled ThreadPackets::First(const std::string& packet) {
    // Starting over is only a matter of the count, as More ignores the packet's text.
    listed_ = 0;
    return More(packet);
}

Handled ThreadPackets::More(const std::string&) {
    std::vector<uint32_t> ids = threads_.Threads().Ids();
    std::string list;
    // listed_ stays at the first id that did not fit, and the next More goes on from there. Once
    // it has reached the number of ids, the list stays empty and the reply is the closing 'l'.
    for (; listed_ < ids.size(); ++listed_) {
        std::string id = ThreadIdText(ids[listed_]);
        // The two ones are the leading 'm' and the comma. With a packet size of 12 and 9
        // characters listed, a one-character id still fits (9 + 1 + 1 + 1) and a longer one waits.
        // The first id is taken whatever its size, so each packet makes progress.
        if (!list.empty() && list.size() + 1 + id.size() + 1 > debugger_.PacketSize()) {
            break;
        }
        list += (list.empty() ? "" : ",") + id;
    }
    debugger_.Reply(list.empty() ? kLastList : kMoreList + list);
    return Handled::kConsumed;
}

void ThreadPackets::ReplyPiece(const std::string& packet, const std::string& document) {
    std::optional<XferRange> range;
    if (packet.rfind(kThreadsRead, 0) == 0) {
        // sizeof counts the terminating zero, hence the minus one: "qXfer:threads:read::0,fff"
        // leaves "0,fff".
        range = ParseXferRange(packet.substr(sizeof kThreadsRead - 1));
    }
    // The annex of the thread list is empty; any other names nothing.
    debugger_.Reply(range ? XferPiece(document, *range, debugger_.PacketSize()) : server_reply::kError);
}

std::string ThreadPackets::Details(const ThreadTable& threads, uint32_t id) {
    std::string details = threads.Details(id);
    return views_.Overflowed(id) ? details + ", " + kStackOverflow : details;
}

Handled ThreadPackets::Document(const std::string& packet) {
    // Parsed here only to see whether a new read begins; ReplyPiece parses the packet again and
    // answers a malformed one with an error.
    std::optional<XferRange> range = ParseXferRange(packet.substr(packet.rfind(':') + 1));
    // A read at offset 0 takes a new picture of the threads. Later offsets must not, because a
    // name or status that changed length would shift the text between two pieces.
    if (document_.empty() || (range && range->offset == 0)) {
        const ThreadTable& threads = threads_.Threads();
        document_ = ThreadDocument(threads, [this, &threads](uint32_t id) { return Details(threads, id); });
    }
    ReplyPiece(packet, document_);
    return Handled::kConsumed;
}

Handled ThreadPackets::NoThreadsDocument(const std::string& packet) {
    // This text is the same on every call, so its pieces join without being kept in document_.
    ReplyPiece(packet, NoThreadDocument());
    return Handled::kConsumed;
}

Handled ThreadPackets::NoThreads(const std::string&) {
    debugger_.Reply(kLastList);
    return Handled::kConsumed;
}

Handled ThreadPackets::ExtraInfo(const std::string& packet) {
    const ThreadTable& threads = threads_.Threads();
    ThreadId id = ParseThreadId(packet.substr(packet.find(',') + 1));
    if (id.kind != ThreadId::kOne || !threads.Exists(id.id)) {
        debugger_.Reply(server_reply::kError);
    } else {
        std::string info = threads.ExtraInfo(id.id);
        debugger_.Reply(EncodeHex(views_.Overflowed(id.id) ? info + ", " + kStackOverflow : info));
    }
    return Handled::kConsumed;
}

Handled ThreadPackets::Current(const std::string&) {
    debugger_.Reply(kCurrentThread + ThreadIdText(threads_.Running()));
    return Handled::kConsumed;
}

Handled ThreadPackets::Alive(const std::string& packet) {
    ThreadId id = ParseThreadId(packet.substr(1));
    bool alive = id.kind == ThreadId::kOne && threads_.Threads().Exists(id.id);
    debugger_.Reply(alive ? server_reply::kOk : server_reply::kError);
    return Handled::kConsumed;
}

// The running thread, or any, needs no thread table: the stop named it.
bool ThreadPackets::Exists(const ThreadId& id) {
    return id.kind == ThreadId::kOne && (id.id == threads_.Running() || threads_.Threads().Exists(id.id));
}

Handled ThreadPackets::Select(const std::string& packet) {
    ThreadId id = ParseThreadId(packet.substr(kSelectPrefix));
    if (id.kind == ThreadId::kAny || id.kind == ThreadId::kAll) {
        // Registers belong to a single thread, so "any" and "all" both settle on the one running
        // now.
        threads_.Select(threads_.Running());
    } else if (Exists(id)) {
        threads_.Select(id.id);
    } else {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    debugger_.Reply(server_reply::kOk);
    return Handled::kConsumed;
}

Handled ThreadPackets::SelectResume(const std::string& packet) {
    ThreadId id = ParseThreadId(packet.substr(kSelectPrefix));
    if (id.kind == ThreadId::kBad || (id.kind == ThreadId::kOne && !Exists(id))) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    // Unlike Select, "any" and "all" are stored as no thread, which leaves the choice to whichever
    // thread runs when the resume comes.
    threads_.SelectResume(id.kind == ThreadId::kOne ? std::optional<uint32_t>(id.id) : std::nullopt);
    debugger_.Reply(server_reply::kOk);
    return Handled::kConsumed;
}
