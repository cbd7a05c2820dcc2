// The OS Support menu tree that the host reads: 12-byte nodes of three 32-bit
// pointers (label, next sibling, first child), and the menu provider the host
// calls to get it.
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

// The menu provider: with 0, the tree (built on the first request and kept);
// with any other argument, null.
MenuNode* MenuProvider(uint32_t argument);
