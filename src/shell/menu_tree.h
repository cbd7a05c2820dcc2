// The OS Support menu tree that the host reads: 12-byte nodes of three 32-bit
// pointers (label, next sibling, first child).
#pragma once

#include <cstdint>

struct MenuNode {
    const char* label;
    MenuNode* next;
    MenuNode* child;
};
static_assert(sizeof(MenuNode) == 12, "MenuNode is 12 bytes");

// Frees a node: its next chain, then its child subtree, then the node itself.
void FreeMenuTree(MenuNode* node);
