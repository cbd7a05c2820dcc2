// The cyclic handler view.
#pragma once

#include "views/object_view.h"

class CCycSts final : public CObjectView {
public:
    explicit CCycSts(KernelModel& kernel);
    ~CCycSts() = default;

private:
    static const KindView kKind;

    void FillRow(const ObjectRef& object);
};
