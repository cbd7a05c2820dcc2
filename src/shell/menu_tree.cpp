/*
 * Builds the host's menu from kViewEntries as linked heap nodes, and frees it recursively.
 */
#include "shell/menu_tree.h"

#include "framework/memory_exception.h"
#include "shell/view_table.h"

namespace {

constexpr char kRootLabel[] = "OS Support";
constexpr char kPluginLabel[] = "&CorvaneLite";

MenuNode* NewNode(const char* label) {
    MenuNode* node = AfxNew<MenuNode>(MenuNode{nullptr, nullptr, nullptr});
    node->label = label;
    return node;
}

} // namespace

MenuNode* BuildMenuTree() {
    MenuNode* root = NewNode(kRootLabel);
    root->child = NewNode(kPluginLabel);
    // The slot to fill next: first the plug-in node's child, then each new node's next, so table
    // order is kept and the last next stays null.
    MenuNode** link = &root->child->child;
    for (const ViewEntry& entry : kViewEntries) {
        *link = NewNode(entry.label);
        link = &(*link)->next;
    }
    return root;
}

void FreeMenuTree(MenuNode* node) {
    if (node == nullptr) {
        return;
    }
    FreeMenuTree(node->next);
    FreeMenuTree(node->child);
    delete node;
}
