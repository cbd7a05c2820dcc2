// A kernel header that writes an include relatively, and one that reaches up
// into the views.
#pragma once

#include "view_thing.h"
#include "views/view_thing.h"
