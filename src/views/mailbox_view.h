// The mailbox view.
#pragma once

#include "views/object_view.h"

class CMbxSts final : public CObjectView {
public:
    explicit CMbxSts(KernelModel& kernel);
    ~CMbxSts() = default;

private:
    static const KindView kKind;

    void FillRow(const ObjectRef& object);
};
