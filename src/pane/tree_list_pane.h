// Pane proxy: the plug-in's side of one host tree-list pane. Each operation is
// one synchronous command; the pane proxy owns every item proxy it created.
#pragma once

#include "framework/object.h"
#include "framework/owning_map.h"
#include "pane/cells.h"
#include "pane/property.h"
#include "pane/variant.h"
#include "platform/win32.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace pane_command {
constexpr uint32_t kRefresh = 501;
constexpr uint32_t kUpdate = 502;
constexpr uint32_t kRegisterCallback = 511;
constexpr uint32_t kAddItem = 514;
constexpr uint32_t kSetItemColor = 516;
constexpr uint32_t kResetItemColor = 519;
constexpr uint32_t kSetItemValue = 530;
constexpr uint32_t kCreateItem = 537;
constexpr uint32_t kSetTableItem = 551;
constexpr uint32_t kSetColumnTitle = 553;
constexpr uint32_t kSetColumnWidth = 554;
constexpr uint32_t kCreateTable = 555;
constexpr uint32_t kRemoveAllItems = 556;
constexpr uint32_t kAttach = 561;
constexpr uint32_t kDetach = 562;
constexpr uint32_t kAttachRoot = 564;
} // namespace pane_command

// wParam of the pane signals ("AFX_WM_TREELISTPANE").
constexpr WPARAM kPaneSignalCode = 4;

class CUserButtonC : public CObject {};

// Toolbar proxy: no command goes through it and no button is ever created.
class CUserToolBarC : public CObject {
public:
    void Clear() { buttons_.RemoveAll(); }

private:
    COwningMap<uint32_t, CUserButtonC> buttons_;
    ArgBlock block_;
};

class CTreeListPaneC : public CObject {
public:
    CTreeListPaneC() = default;
    ~CTreeListPaneC() override;

    virtual void PaneSignalA();
    virtual void PaneSignalB();
    virtual LRESULT AttachWithRoot(uint32_t pane, int32_t a, int32_t b, const void* context);
    virtual LRESULT Attach(uint32_t pane, const void* context, uint32_t value);
    virtual void Detach(const void* context);

    void Refresh();
    void Update(uint8_t flag);
    void AddItem(const CPropertyC* item);
    void SetItemColor(const CPropertyC* item, int32_t colour);
    void ResetItemColor(const CPropertyC* item);
    void SetItemValue(const CPropertyC* item, const CVariantC& value);
    CPropertyC* CreateItem(const char* s1, const char* s2, const char* s3, uint32_t data);
    bool SetTableItem(const CPropertyC* table, const CPropertyC* item, uint32_t row, uint32_t column);
    void SetColumnTitle(const CPropertyC* table, uint32_t column, const char* title);
    void SetColumnWidth(const CPropertyC* table, uint32_t column, uint32_t width);
    CPropertyC* CreateTable(const char* name, uint32_t rows, uint32_t columns, uint32_t data);
    void RemoveAllItems();

    // Deletes every item proxy, cached value and button proxy (not the root item).
    void Clear();

    const ArgBlock& Block() const { return block_; }
    // The item proxy the item map holds for a handle (the newest one), or null.
    CPropertyC* FindItem(uint32_t handle) const;
    // How many item proxies the pane proxy owns (repeated handles count each).
    size_t ItemCount() const { return items_.size(); }
    CPropertyC* RootItem() const { return root_.get(); }

private:
    CPropertyC* NewItem(LRESULT reply);

    ArgBlock block_;
    // Every item proxy created since the last Clear, in creation order: a
    // handle the host repeats leaves the earlier proxy owned (the grid may
    // still point at it), and the lookup finds the newest.
    std::vector<std::unique_ptr<CPropertyC>> items_;
    std::unordered_map<uint32_t, CPropertyC*> itemsByHandle_;
    COwningMap<uint32_t, CVariantC> values_;
    CUserToolBarC toolbar_;
    std::unique_ptr<CPropertyC> root_;
};
