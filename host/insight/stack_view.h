// The Stacks view: each task's stack size, its use now (as the Tasks pane
// shows it), the most it has ever been used, the fill that tells, and an
// overflow with what lies below the stack.
#pragma once

#include "pane_tasks.h"
#include "stack_scan.h"

#include <string>

// What the Stacks view and a thread's details call an overflowed stack.
constexpr char kStackOverflow[] = "STACK OVERFLOW";

PaneSnapshot StacksPane(const std::vector<PaneTask>& tasks, const StackScan& scan);

// "STACK OVERFLOW: fill gone at the base; below: stack of task 2 (spare_task)",
// or empty for a stack that did not overflow.
std::string OverflowText(const StackFinding& finding);
