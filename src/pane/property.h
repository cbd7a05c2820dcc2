// Item proxy: the plug-in's side of one host item (a table or a cell), known by
// the handle the host chose. Caches the host's value records as value objects.
#pragma once

#include "framework/object.h"
#include "framework/owning_map.h"
#include "pane/cells.h"
#include "pane/variant.h"
#include "platform/win32.h"

namespace item_command {
constexpr uint32_t kRequest2003 = 2003;
constexpr uint32_t kRequest2011 = 2011;
constexpr uint32_t kRequest2013 = 2013;
constexpr uint32_t kSetValue = 2015;
constexpr uint32_t kRequest2028 = 2028;
constexpr uint32_t kRequest2029 = 2029;
constexpr uint32_t kGetValue = 2036;
constexpr uint32_t kGetOriginalValue = 2037;
} // namespace item_command

class CPropertyC : public CObject {
public:
    explicit CPropertyC(uint32_t handle);
    ~CPropertyC() override;

    uint32_t Handle() const { return handle_; }
    // Only the pane callback's event item changes its handle after construction.
    void SetHandle(uint32_t handle);
    const ArgBlock& Block() const { return block_; }

    virtual bool Request2003(const CPropertyC& other);
    virtual LRESULT Request2011();
    virtual bool Request2028();
    virtual LRESULT Request2029(uint8_t flag);
    virtual CVariantC* GetValue();
    virtual LRESULT SetValue(const CVariantC& value, uint8_t flag);
    virtual bool Request2013();
    CVariantC* GetOriginalValue();

    // The value object for a host record address (null address: null).
    CVariantC* CachedValue(const void* record);
    // Deletes every child and cached value.
    void Clear();
    // How many value objects the cache holds.
    size_t CachedValueCount() const { return values_.GetCount(); }

private:
    uint32_t handle_;
    ArgBlock block_;
    COwningMap<uint32_t, CPropertyC> children_;
    COwningMap<uint32_t, CVariantC> values_;
};
