#include "menu_tree.h"

void FreeMenuTree(MenuNode* node) {
    if (node == nullptr) {
        return;
    }
    FreeMenuTree(node->next);
    FreeMenuTree(node->child);
    delete node;
}
