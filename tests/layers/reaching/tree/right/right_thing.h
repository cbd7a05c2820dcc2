// A layer reaching up into one that stands on it.
#pragma once

#include "top/top_thing.h"
