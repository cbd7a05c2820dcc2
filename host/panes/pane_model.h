// What the host's pane server knows: the values it received, the items and
// tables it created, the panes it serves and the log of every command.
#pragma once

#include "panes/pane_wire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A value as the host keeps it: copied out of a cell while the command that
// carried it is handled, so nothing points into the plug-in's memory after.
struct HostValue {
    int32_t type = panewire::kNone;
    std::array<uint8_t, panewire::kCellValueSize> bytes{};
    bool hasText = false;   // the cell's text pointer was not null
    std::string text;       // the accompanying text
    bool hasString = false; // type 14 with a non-null pointer
    std::string string;     // the characters of a type-14 value

    // Reads the cell at `cell` (value, type, text and, for type 14, the characters).
    static HostValue FromCell(const void* cell);
    // Reads a packed argument cell: value, type and, for type 14, the characters,
    // but not the text pointer, which packing leaves as an earlier command set it.
    static HostValue FromArgument(const void* cell);
    // A text value as the plug-in's views send one (type 14, no accompanying text).
    static HostValue Text(const std::string& characters);
    // What a pane shows for the value: the string of a type-14 value, else the
    // accompanying text, else the number formatted by its type; "" for type 0.
    std::string Display() const;
    uint32_t Word() const; // the first 4 value bytes, little-endian
};

enum class ItemKind { kCell, kTable, kRoot };

// An item the host created for a pane, with the record that answers the
// value queries (its address never changes while the server lives).
struct ServedItem {
    uint32_t handle = 0;
    uint32_t pane = 0;
    ItemKind kind = ItemKind::kCell;
    std::string strings[3]; // the three strings of CreateItem ("" for a null pointer)
    uint32_t data = 0;

    bool hasValue = false;
    HostValue value;
    bool hasOriginal = false; // the first value the item received
    HostValue original;
    std::optional<uint32_t> colour; // set by SetItemColor, cleared by ResetItemColor

    // For a table item: name, size, column titles and pixel widths and the grid
    // of cell item handles (0: no item placed), row-major.
    uint32_t rows = 0;
    uint32_t columns = 0;
    std::vector<std::string> columnTitles;
    std::vector<uint32_t> columnWidths;
    std::vector<uint32_t> grid;

    // Records in the host's memory that answer 2036 and 2037.
    alignas(4) std::array<uint8_t, panewire::kCellSize> valueRecord{};
    alignas(4) std::array<uint8_t, panewire::kCellSize> originalRecord{};

    uint32_t At(uint32_t row, uint32_t column) const { return grid[row * columns + column]; }
};

// One host pane, identified by the pane handle the plug-in attached it with.
struct ServedPane {
    uint32_t handle = 0;
    bool attached = false;    // after 561 or 564, until 562
    bool detached = false;    // after 562: the next registration starts the pane over
    uint32_t attachValue = 0; // cell 0 of 561
    int32_t rootArgs[2] = {}; // cells of 564
    uint32_t rootItem = 0;    // the root item created in answer to 564
    uint32_t detachContext = 0;

    bool hasCallback = false; // command 511
    uint32_t callback = 0;    // address of the plug-in's pane callback
    uint32_t context = 0;     // the context handed back in cell 0 of every callback

    std::vector<uint32_t> subscriberKeys; // keys given to the plug-in through callback 511
    std::vector<uint32_t> shownItems;     // items added by 514 since the last 556
    std::vector<uint32_t> items;          // every item created for this pane, in order

    unsigned updateCount = 0;
    uint8_t lastUpdateFlag = 0;
    unsigned refreshCount = 0;
};

enum class CommandTable { kPane, kItem, kSubscriber, kUnknown };

// One command as the main window received it.
struct CommandRecord {
    uint32_t code = 0;
    const char* name = ""; // "Refresh", "SetItemValue", ... ("?" for an unknown code)
    CommandTable table = CommandTable::kUnknown;
    uint32_t target = 0;                               // the block's handle
    uint32_t blockAddress = 0;                         // lParam
    bool targetKnown = false;                          // the pane, item or subscriber key exists
    std::vector<HostValue> cells;                      // the cells the command carries, decoded
                                                       // (text read only for a value cell)
    std::array<uint8_t, panewire::kBlockSize> block{}; // the whole block as it arrived
    uint32_t reply = 0;
};
