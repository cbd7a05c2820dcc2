// The memory pool view.
#pragma once

#include "views/object_view.h"

class CMpfSts final : public CObjectView {
public:
    explicit CMpfSts(KernelModel& kernel);
    ~CMpfSts() = default;

private:
    static const KindView kKind;

    void BeginWalk();
    void FillRow(const ObjectRef& object);

    uint32_t countWidth_ = 0; // width of the block counts and size, decided per walk
};
