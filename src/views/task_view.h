// The task view: one row per task with its number, entry address and name,
// priority, state, wait cause, time left, and stack use; the running task's
// row is coloured.
#pragma once

#include "views/object_view.h"

class CTaskSts final : public CObjectView {
public:
    explicit CTaskSts(KernelModel& kernel);
    ~CTaskSts() = default;

private:
    static const KindView kKind;

    void BeginWalk();
    void FillRow(const ObjectRef& object);
    void ShowStatus(const ObjectRef& object, uint32_t state, bool& waiting);
    void ShowWaitingCause(const ObjectRef& object, uint32_t state, bool waiting);
    void ShowLeftTime(const ObjectRef& object, uint32_t state, bool waiting);
    void ShowStack(const ObjectRef& object, uint32_t state);
    // The stack pointer the "Stack Pointer" cell shows (0: none).
    uint32_t StackPointer(const ObjectRef& object, uint32_t base, uint32_t size);

    uint16_t runningTask_ = 0; // read anew by every walk
};
