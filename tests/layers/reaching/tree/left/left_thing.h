// A layer beside another, reaching into it.
#pragma once

#include "low/low_thing.h"
#include "right/right_thing.h"
