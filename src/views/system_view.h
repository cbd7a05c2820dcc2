// The system view: five fixed rows of a parameter and its value (system
// clock, tick, highest task priority, object counts, kernel version).
#pragma once

#include "views/status_view.h"

class CSysSts final : public CStatusView {
public:
    explicit CSysSts(KernelModel& kernel);
    ~CSysSts() = default;

private:
    static int BuildSystemTable(CStatusView& view);
    static int FillSystemCells(CStatusView& view, ReadSnapshot& snapshot);
    int Build();
    int Fill(ReadSnapshot& snapshot);
    void ShowClock();
    void ShowVersion();
};
