// The semaphore view.
#pragma once

#include "views/object_view.h"

class CSemSts final : public CObjectView {
public:
    explicit CSemSts(KernelModel& kernel);
    ~CSemSts() = default;

private:
    static const KindView kKind;

    void FillRow(const ObjectRef& object);
};
