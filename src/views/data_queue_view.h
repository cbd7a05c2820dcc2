// The data queue view.
#pragma once

#include "views/object_view.h"

class CDtqSts final : public CObjectView {
public:
    explicit CDtqSts(KernelModel& kernel);
    ~CDtqSts() = default;

private:
    static const KindView kKind;

    void FillRow(const ObjectRef& object);
};
