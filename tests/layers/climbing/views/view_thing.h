// A views header that includes below it, as it may.
#pragma once

#include "kernel/kernel_thing.h"
