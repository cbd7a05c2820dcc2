// What the plug-in registers with the host: the menu provider and, per menu
// entry, its label and view callback ("AFX_WM_SET_CALLBACK" messages), and the
// menu tree the provider hands over (12-byte nodes: label, next, child).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef uint32_t (*MenuProviderFn)(uint32_t argument);
typedef uint32_t (*ViewCallbackFn)(uint32_t code, const void* pane);

struct RegisteredView {
    uint32_t labelAddress; // the label text as the message carried it
    std::string label;
    ViewCallbackFn callback;
};

class PluginRegistrations {
public:
    // Handles one "AFX_WM_SET_CALLBACK" message.
    void Receive(uint32_t wParam, uint32_t lParam);

    MenuProviderFn Provider() const { return provider_; }
    const std::vector<RegisteredView>& Views() const { return views_; }
    // Order of arrival: "provider" for the provider, else the label.
    const std::vector<std::string>& Order() const { return order_; }
    void Clear();

private:
    MenuProviderFn provider_ = nullptr;
    std::vector<RegisteredView> views_;
    std::vector<std::string> order_;
};

struct MenuItem {
    uint32_t nodeAddress;
    uint32_t labelAddress;
    std::string label;
    std::vector<MenuItem> children;
};

// Reads the tree a menu node heads: the node and its next siblings, each with
// its children. Bounded, so that a looping tree cannot hang the host.
std::vector<MenuItem> ReadMenu(uint32_t firstNode);

// "Memory &Pool" -> "Memory Pool".
std::string WithoutAccessKey(const std::string& label);
