#include "thread_packets.h"

#include "packet_translation.h"
#include "rsp_text.h"
#include "server_replies.h"
#include "stack_view.h"

#include <vector>

namespace {
constexpr char kLastList[] = "l";
constexpr char kMoreList = 'm';
constexpr char kCurrentThread[] = "QC";
constexpr size_t kSelectPrefix = 2; // "Hg", "Hc"
} // namespace

Handled ThreadPackets::First(const std::string& packet) {
    listed_ = 0;
    return More(packet);
}

Handled ThreadPackets::More(const std::string&) {
    std::vector<uint32_t> ids = threads_.Threads().Ids();
    std::string list;
    for (; listed_ < ids.size(); ++listed_) {
        std::string id = ThreadIdText(ids[listed_]);
        if (!list.empty() && list.size() + 1 + id.size() + 1 > debugger_.PacketSize()) {
            break;
        }
        list += (list.empty() ? "" : ",") + id;
    }
    debugger_.Reply(list.empty() ? kLastList : kMoreList + list);
    return Handled::kConsumed;
}

Handled ThreadPackets::ExtraInfo(const std::string& packet) {
    const ThreadTable& threads = threads_.Threads();
    ThreadId id = ParseThreadId(packet.substr(packet.find(',') + 1));
    if (id.kind != ThreadId::kOne || !threads.Exists(id.id)) {
        debugger_.Reply(server_reply::kError);
    } else {
        std::string details = threads.ExtraInfo(id.id);
        debugger_.Reply(EncodeHex(views_.Overflowed(id.id) ? details + ", " + kStackOverflow : details));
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
    bool bad = id.kind == ThreadId::kBad || (id.kind == ThreadId::kOne && !Exists(id));
    debugger_.Reply(bad ? server_reply::kError : server_reply::kOk);
    return Handled::kConsumed;
}
