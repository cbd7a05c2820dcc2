// Which program a dump is of: a digest of the program's code and constants
// (its loadable sections that do not change at run time), which a target
// running that program holds as the file does, and the file's name.
#pragma once

#include "core_dump.h"
#include "target/target_source.h"

// The mark of the program that `facts` describe.
ProgramMark MarkOf(const ProgramFacts& facts);
