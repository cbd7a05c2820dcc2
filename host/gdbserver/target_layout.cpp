#include "target_layout.h"

#include "rsp_text.h"

namespace {
constexpr char kFeatureRead[] = "qXfer:features:read";
constexpr char kOffered[] = "+";
constexpr char kMorePiece = 'm';
constexpr char kLastPiece = 'l';
constexpr size_t kMaxDescriptionBytes = 65536;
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
    }
    return false;
}

const RegisterLayout& TargetLayout::Get() {
    if (!layout_) {
        std::vector<DescribedRegister> described;
        if (features_.TargetOffers(std::string(kFeatureRead) + kOffered)) {
            described = ReadDescription(
                [this](const std::string& annex, std::string& text) { return Fetch(annex, text); });
        }
        layout_ = RegisterLayout::FromDescription(described);
    }
    return *layout_;
}
