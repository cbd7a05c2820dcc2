/*
 * Keeps the provider and view callbacks that arrive as message parameters, and turns the
 * provider's menu tree into owned MenuItem values. Addresses are 32 bits wide and are read
 * directly as pointers in this process, so they must stay mapped while a message is handled or a
 * tree is read.
 */
#include "plugin_menu.h"

#include "byte_fields.h"

#include <cstring>

namespace {

constexpr uint32_t kProviderWParam = 0;
constexpr uint32_t kNodeLabel = 0;
constexpr uint32_t kNodeNext = 4;
constexpr uint32_t kNodeChild = 8;
constexpr uint32_t kNodeSize = 12;
constexpr unsigned kMaxMenuNodes = 256;
constexpr unsigned kMaxLabelLength = 256;
constexpr char kAccessKeyMarker = '&';

// A field of the menu node at `address`, in the plug-in's memory.
uint32_t Word(uint32_t address, uint32_t offset) {
    return ByteReader(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), kNodeSize).U32(offset);
}

std::string TextAt(uint32_t address) {
    if (address == 0) {
        return "";
    }
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
    // A text with no terminator in its first 256 characters is cut there.
    return std::string(text, strnlen(text, kMaxLabelLength));
}

std::vector<MenuItem> ReadLevel(uint32_t node, unsigned& budget) {
    std::vector<MenuItem> items;
    while (node != 0 && budget > 0) {
        // The budget is shared by reference across the recursion, so it limits the whole tree to
        // 256 nodes, not each level. It is spent before descending, so a node that is its own
        // child also ends.
        --budget;
        MenuItem item{node, Word(node, kNodeLabel), TextAt(Word(node, kNodeLabel)), {}};
        item.children = ReadLevel(Word(node, kNodeChild), budget);
        items.push_back(std::move(item));
        node = Word(node, kNodeNext);
    }
    return items;
}

} // namespace

void PluginRegistrations::Receive(uint32_t wParam, uint32_t lParam) {
    if (wParam == kProviderWParam) {
        provider_ = reinterpret_cast<MenuProviderFn>(static_cast<uintptr_t>(lParam));
        order_.push_back("provider");
        return;
    }
    RegisteredView view{wParam, TextAt(wParam),
                        reinterpret_cast<ViewCallbackFn>(static_cast<uintptr_t>(lParam))};
    // Must come before the move below, which empties the view's label.
    order_.push_back(view.label);
    views_.push_back(std::move(view));
}

void PluginRegistrations::Clear() {
    provider_ = nullptr;
    views_.clear();
    order_.clear();
}

std::vector<MenuItem> ReadMenu(uint32_t firstNode) {
    unsigned budget = kMaxMenuNodes;
    return ReadLevel(firstNode, budget);
}

std::string WithoutAccessKey(const std::string& label) {
    std::string plain;
    for (char c : label) {
        if (c != kAccessKeyMarker) {
            plain.push_back(c);
        }
    }
    return plain;
}
