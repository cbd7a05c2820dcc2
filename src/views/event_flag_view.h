// The event flag view.
#pragma once

#include "views/object_view.h"

class CFlgSts final : public CObjectView {
public:
    explicit CFlgSts(KernelModel& kernel);
    ~CFlgSts() = default;

private:
    static const KindView kKind;

    void FillRow(const ObjectRef& object);
};
