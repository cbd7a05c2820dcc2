// The object views' share of the framework: the table of one row per object
// of the view's kind, the walk over the kernel's attribute table that fills
// the rows, and the waiting-task text of a wait queue head.
#pragma once

#include "kernel/object_kinds.h"
#include "views/read_plan.h"
#include "views/status_view.h"

#include <vector>

// The object a walk met: its number, its control and creation information
// block addresses, and the row it fills.
struct ObjectRef {
    uint32_t id;
    uint32_t control;
    uint32_t info;
    unsigned row;
};

class CObjectView;

// What the view of one kind adds to the walk. Views set the fields by name.
struct KindView {
    explicit KindView(KindId shown) : kind(shown) {}

    KindId kind;                                               // the objects it shows
    void (*beginWalk)(CObjectView&) = nullptr;                 // run before each walk, or null
    void (*fillRow)(CObjectView&, const ObjectRef&) = nullptr; // fills the row of one object
    bool coloured = false; // rows carry colours: rows left unfilled lose them
    ReadPlan plan;         // what the row fill reads, fetched in bulk before the walk
};

class CObjectView : public CStatusView {
protected:
    CObjectView(KernelModel& kernel, const ColumnSpec* columns, unsigned columnCount, const KindView& kind,
                bool updateAfterRefresh = false);
    ~CObjectView() = default;

    // Column 0, "ID": the object number.
    void ShowId(const ObjectRef& object);
    // "TSK_NONE" when the head of wait queue `queue` links to itself, else
    // "TASK ID:%d" of the first waiting task.
    const CellText& WaitingTaskText(uint32_t queue);
    // A code address as stored (a task's entry, a handler): "0x%.8X" of it
    // without the Thumb bit, and the name of the symbol there ("" for none).
    void ShowCode(const ObjectRef& object, unsigned addressColumn, unsigned nameColumn, uint32_t stored);

    // Makes a row filler of a member function of the view class.
    template <class View, void (View::*Fill)(const ObjectRef&)>
    static void RowFiller(CObjectView& view, const ObjectRef& object) {
        (static_cast<View&>(view).*Fill)(object);
    }
    template <class View, void (View::*Begin)()> static void WalkStarter(CObjectView& view) {
        (static_cast<View&>(view).*Begin)();
    }

private:
    static int BuildObjectTable(CStatusView& view);
    static int WalkObjects(CStatusView& view, ReadSnapshot& snapshot);
    int Build();
    int Walk(ReadSnapshot& snapshot);
    // Fetches the kernel tables the walk reads and the blocks the last walk
    // read, then the blocks of the objects this walk will meet that are not
    // held yet.
    void FetchForWalk(ReadSnapshot& snapshot, uint32_t last, unsigned limit);
    const ObjectKind& Kind() const { return KindOf(kind_.kind); }
    uint16_t Count() const { return Layout().*Kind().count; }
    // "-" in a row the walk did not reach (without colour in a coloured view).
    void ClearRow(unsigned row);

    const KindView& kind_;
    CellText waitingText_;
    bool rowsHoldObjects_ = false; // a walk has filled rows of the current table
    // Where the last walk's blocks were: only where to read, never what.
    std::vector<TargetSpan> lastBlocks_;
};
