// A header of a layer outside the tree.
#pragma once
