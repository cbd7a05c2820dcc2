// The OS Support menu tree that the host reads: 12-byte nodes of three 32-bit
// pointers (label, next sibling, first child). The application object keeps
// the tree its menu provider hands out.
#pragma once

struct MenuNode {
    const char* label;
    MenuNode* next;
    MenuNode* child;
};
static_assert(sizeof(MenuNode) == 12, "MenuNode is 12 bytes");

// "OS Support" > "&CorvaneLite" > the eight views' labels, in menu order.
MenuNode* BuildMenuTree();
// Frees a node: its next chain, then its child subtree, then the node itself.
void FreeMenuTree(MenuNode* node);
