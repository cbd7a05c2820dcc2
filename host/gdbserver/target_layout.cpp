#include "gdbserver/target_layout.h"

#include "context/layout_choice.h"
#include "rsp/rsp_text.h"

namespace {
constexpr char kFeatureRead[] = "qXfer:features:read";
constexpr char kOffered[] = "+";
constexpr char kMorePiece = 'm';
constexpr char kLastPiece = 'l';
constexpr size_t kMaxDescriptionBytes = 65536;
constexpr char kReadRegisters[] = "g";

// A 'g' reply: pairs of hex digits, 'x' for an unavailable byte (not an error reply).
bool RegisterValues(const std::string& reply) {
    if (reply.empty() || reply.size() % 2 != 0) {
        return false;
    }
    for (char c : reply) {
        if (c != 'x' && !IsHex(std::string(1, c))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool TargetLayout::Fetch(const std::string& annex, std::string& text) {
    text.clear();
    while (text.size() < kMaxDescriptionBytes) {
        std::string reply;
        std::string request = std::string(kFeatureRead) + ":" + annex + ":" +
                              HexNumber(static_cast<uint32_t>(text.size())) + "," +
                              HexNumber(static_cast<uint32_t>(pieceSize_));
        if (!target_.Ask(request, reply) || reply.empty() ||
            (reply[0] != kMorePiece && reply[0] != kLastPiece)) {
            return false;
        }
        text += reply.substr(1);
        if (reply[0] == kLastPiece) {
            return true;
        }
        // A piece that promises more and adds nothing would be asked for again for ever.
        if (reply.size() == 1) {
            return false;
        }
    }
    return false;
}

const RegisterLayout& TargetLayout::Get() {
    if (!layout_) {
        std::vector<DescribedRegister> described;
        if (features_.TargetOffers(std::string(kFeatureRead) + kOffered)) {
            described = ReadDescription(
                [this](const std::string& annex, std::string& text) { return Fetch(annex, text); },
                &described_);
        }
        layout_ = RegisterLayout::FromDescription(described);
        // The debugger takes the size of the target's first 'g' reply for
        // every one: a task's has the same size.
        const std::string* atStop = served_.RegistersAtStop();
        std::string reply = atStop == nullptr ? std::string() : *atStop;
        if ((atStop != nullptr || target_.Ask(kReadRegisters, reply)) && RegisterValues(reply)) {
            layout_->LimitPacket(reply.size() / 2);
        }
    }
    return *layout_;
}

const ContextLayout& TargetLayout::Tasks() {
    if (!tasks_) {
        Get();
        std::string name = LayoutForFeatures(described_);
        tasks_ = ShippedLayout(name.empty() ? kDefaultLayout : name);
    }
    return *tasks_;
}
