#include "menu_tree.h"

#include "corvane_app.h"
#include "framework/memory_exception.h"
#include "view_table.h"

namespace {

constexpr char kRootLabel[] = "OS Support";
constexpr char kPluginLabel[] = "&CorvaneLite";
constexpr uint32_t kTreeRequest = 0;

MenuNode* NewNode(const char* label) {
    MenuNode* node = AfxNew<MenuNode>(MenuNode{nullptr, nullptr, nullptr});
    node->label = label;
    return node;
}

MenuNode* BuildTree() {
    MenuNode* root = NewNode(kRootLabel);
    root->child = NewNode(kPluginLabel);
    MenuNode** link = &root->child->child;
    for (const ViewEntry& entry : kViewEntries) {
        *link = NewNode(entry.label);
        link = &(*link)->next;
    }
    return root;
}

} // namespace

void FreeMenuTree(MenuNode* node) {
    if (node == nullptr) {
        return;
    }
    FreeMenuTree(node->next);
    FreeMenuTree(node->child);
    delete node;
}

MenuNode* MenuProvider(uint32_t argument) {
    if (argument != kTreeRequest) {
        return nullptr;
    }
    if (theApp.menuRoot == nullptr) {
        theApp.menuRoot = BuildTree();
    }
    return theApp.menuRoot;
}
