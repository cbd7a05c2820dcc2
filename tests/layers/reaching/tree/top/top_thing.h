// The top: what it stands on, directly or through others, as it may.
#pragma once

#include "left/left_thing.h"
#include "low/low_thing.h"
#include "outside_thing.h"
