// The lowest layer: an outside header by its name, as it may, and an include
// not written from the root.
#pragma once

#include "nowhere.h"
#include "outside_thing.h"
