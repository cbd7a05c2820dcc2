/*
 * Builds a small kernel in simulated ROM and RAM and keeps the debug symbols in step with it. The
 * constructor maps both regions and lays out the fixed parts in order, so that the tables have
 * addresses before the configuration record stores them. Objects added later take the next ID, get
 * an information block in ROM and a control block in RAM, and are entered in the per-ID tables.
 * Two cursors hand out memory upwards and nothing is given back. The host-side maps remember kinds
 * and addresses, while the setters at the end write target memory directly.
 */
#include "kernel_image.h"
#include "kernel_image_blocks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace kernel_image;
using namespace image_block;

namespace {

// Per-kind control block arrays and their symbols.
struct KindSymbol {
    uint8_t kind;
    const char* symbol;
};
// Tasks are absent here because LayOutTasks registers their symbol itself, with a structure type.
constexpr KindSymbol kKindSymbols[] = {
    {kAttrCyclic, "_kernel_cyc"},    {kAttrSemaphore, "_kernel_sem"}, {kAttrEventFlag, "_kernel_flg"},
    {kAttrDataQueue, "_kernel_dtq"}, {kAttrMailbox, "_kernel_mbx"},   {kAttrMemoryPool, "_kernel_mpf"},
};

} // namespace

KernelImage::KernelImage(ProgramTarget& target, const KernelImageConfig& config)
    : target_(target), config_(config), memory_(target.Memory()), romNext_(kRomBase), ramNext_(kRamBase) {
    if (config_.idSize != 1 && config_.idSize != 2 && config_.idSize != kMaxIdSize) {
        throw std::invalid_argument("an ID is 1, 2 or 4 bytes wide");
    }
    // Computed in 64 bits because a 4-byte ID shifts by 32, which a 32-bit operand does not allow.
    // A 1-byte ID gives a limit of 255.
    uint64_t idLimit = (uint64_t{1} << (8 * config_.idSize)) - 1;
    if (config_.maxId == 0 || config_.maxId > idLimit) {
        throw std::invalid_argument("maxId does not fit the ID width");
    }
    // Mapping comes first, since the layout steps below write to these addresses straight away.
    memory_.Map(kRomBase, kRomSize);
    memory_.Map(kRamBase, kRamSize);
    LayOutVersion();
    LayOutTables();
    LayOutConfiguration();
    LayOutSystem();
    LayOutTasks();
    LayOutStackLimit();
}

// Hands out the next free ROM and moves the cursor past the rounded size. The end is summed in 64
// bits so the addition cannot wrap, and the cursor moves after the check, so a refused request
// leaves it unchanged.
uint32_t KernelImage::AllocateRom(uint32_t size) {
    uint32_t address = romNext_;
    uint64_t end = uint64_t{address} + AlignUp(size, kAllocationAlignment);
    if (end > uint64_t{kRomBase} + kRomSize) {
        throw std::length_error("kernel image ROM is full");
    }
    romNext_ = static_cast<uint32_t>(end);
    return address;
}

// Works like AllocateRom on the RAM cursor. Blocks, stacks and buffers share this one cursor, so
// the order of calls decides what lies next to what.
uint32_t KernelImage::AllocateRam(uint32_t size) {
    uint32_t address = ramNext_;
    uint64_t end = uint64_t{address} + AlignUp(size, kAllocationAlignment);
    if (end > uint64_t{kRamBase} + kRamSize) {
        throw std::length_error("kernel image RAM is full");
    }
    ramNext_ = static_cast<uint32_t>(end);
    return address;
}

// A name maps to one address: a second call returns the first address and ignores `size`.
// UpdateTask also enters names in this map when a task brings its own entry address.
uint32_t KernelImage::AddFunction(const std::string& name, uint32_t size) {
    auto known = functions_.find(name);
    if (known != functions_.end()) {
        return known->second;
    }
    uint32_t address = AllocateRom(size);
    target_.Symbols().AddCodeSymbol(name, address, size);
    functions_[name] = address;
    return address;
}

// Offsets are worked out in a first pass because the type needs its total size before members can
// be attached. The offsets are kept by structure name for MemberOffset.
TypeRef KernelImage::AddStruct(const std::string& structure, const std::vector<Field>& fields,
                               uint32_t& size) {
    std::vector<uint16_t> offsets;
    uint32_t offset = 0;
    uint32_t alignment = 1;
    for (const Field& field : fields) {
        // Alignment equals the field's size but stops at a word, so an 8-byte time aligns to 4.
        // With 2-byte IDs, `tick`, `id_max` and `tskpri_max` of the configuration land at 0, 2 and
        // 4, and `ctrtbl` is padded to 8.
        uint32_t fieldAlignment = field.size > kWord ? kWord : field.size;
        offset = AlignUp(offset, fieldAlignment);
        offsets.push_back(static_cast<uint16_t>(offset));
        offset += field.size;
        alignment = std::max(alignment, fieldAlignment);
    }
    // Padding the end to the widest alignment lets structures follow each other in an array.
    size = AlignUp(offset, alignment);
    TypeRef type = target_.Symbols().AddType(symrec::kKindStructure, size);
    for (size_t i = 0; i < fields.size(); ++i) {
        target_.Symbols().AddMember(type, fields[i].name, offsets[i], fields[i].size);
        memberOffsets_[structure][fields[i].name] = offsets[i];
    }
    return type;
}

void KernelImage::LayOutVersion() {
    uint32_t size = 0;
    TypeRef type = AddStruct(
        kVer,
        {{"maker", kHalf}, {"prid", kHalf}, {"spver", kHalf}, {"prver", kHalf}, {"prno", kVerBuildSize}},
        size);
    // The record is reserved and filled by fixed constants, while the symbol takes its size from
    // the structure above, so a change to the fields must keep the two in agreement.
    ver_ = AllocateRom(kVersionRecordSize);
    memory_.WriteU16(ver_ + kVerMaker, kMakerCode);
    memory_.WriteU16(ver_ + kVerProductId, config_.productId);
    memory_.WriteU16(ver_ + kVerSpecification, config_.specification);
    memory_.WriteU16(ver_ + kVerVersion, config_.version);
    target_.Symbols().AddSymbol(kVer, ver_, size, type);

    // The pointer is a word of its own in RAM, which lets SetVersionPointer redirect it without
    // touching the record.
    version_ = AllocateRam(kWord);
    memory_.WriteU32(version_, ver_);
    target_.Symbols().AddSymbol(kVersion, version_, kWord,
                                target_.Symbols().AddType(symrec::kKindScalar, kWord));
}

void KernelImage::LayOutTables() {
    // One entry more than `maxId`, because the tables are indexed directly by ID and entry 0
    // exists though IDs start at 1.
    uint32_t ids = config_.maxId + 1;
    atrtbl_ = AllocateRom(ids);
    inftbl_ = AllocateRom(kWord * ids);
    ctrtbl_ = AllocateRom(kWord * ids);
    // Each queue entry holds two IDs, first and last waiting task. With 2-byte IDs and `maxId` 127
    // that is 128 entries of 4 bytes, 512 in all.
    waique_ = AllocateRam(2 * config_.idSize * ids);
    // No task waits yet, so this makes each queue name itself, the mark of an empty one. It needs
    // `waique_` to be set already.
    for (uint32_t id = 0; id < ids; ++id) {
        WriteWaitQueue(id);
    }
}

void KernelImage::LayOutConfiguration() {
    // Declared in another order than discovery looks the members up in.
    uint32_t size = 0;
    cnstblStruct_ = AddStruct(kCnstbl,
                              {{"tick", kHalf},
                               {"id_max", config_.idSize},
                               {"tskpri_max", config_.idSize},
                               {"ctrtbl", kWord},
                               {"atrtbl", kWord},
                               {"waique", kWord},
                               {"inftbl", kWord}},
                              size);
    cnstbl_ = AllocateRom(size);
    target_.Symbols().AddSymbol(kCnstbl, cnstbl_, size, cnstblStruct_);
    // ConfigMember adds an offset to `cnstbl_`, so both the structure and the address must be in
    // place before these writes.
    memory_.WriteU16(ConfigMember("tick"), config_.tick);
    memory_.WriteLe(ConfigMember("tskpri_max"), config_.tskpriMax, config_.idSize);
    memory_.WriteU32(ConfigMember("ctrtbl"), ctrtbl_);
    memory_.WriteU32(ConfigMember("atrtbl"), atrtbl_);
    memory_.WriteU32(ConfigMember("waique"), waique_);
    memory_.WriteU32(ConfigMember("inftbl"), inftbl_);
    // Stores 0 at this point, since no ID has been handed out.
    WriteIdMax();
}

void KernelImage::LayOutSystem() {
    uint32_t size = 0;
    systblStruct_ = AddStruct(kSystbl,
                              {{"diftim", kTime64},
                               {"systim", kTime64},
                               {"pri", kWord},
                               {"run", config_.idSize},
                               {"sch", config_.idSize}},
                              size);
    systbl_ = AllocateRam(size);
    target_.Symbols().AddSymbol(kSystbl, systbl_, size, systblStruct_);
    // `sch` has the width of an ID, so it goes through WriteId like `run` does.
    WriteId(SystemMember("sch"), kSchedulerState);
}

void KernelImage::LayOutTasks() {
    uint32_t size = 0;
    tcbStruct_ = AddStruct(kTcb,
                           {{"ctx", kWord},
                            {"rtime", kWord},
                            {"nid", config_.idSize},
                            {"pid", config_.idSize},
                            {"wobjid", config_.idSize},
                            {"msts", kByte},
                            {"catr", kByte},
                            {"cpri", kByte},
                            {"wup", kByte},
                            {"act", kByte}},
                           size);
    tcbArray_ = target_.Symbols().AddDerivedType(tcbStruct_, 0);
    // The element size set here is what AddTask passes as the control block size of the first
    // task.
    KindArray& tasks = kindArrays_[kAttrTask];
    tasks.symbol = kTcb;
    tasks.type = tcbArray_;
    tasks.elementSize = size;
    // Provisional address: with no task yet the symbol has size 0, and NewObject replaces `first`
    // with the first task's control block.
    tasks.first = ramNext_;
    target_.Symbols().AddSymbol(kTcb, tasks.first, 0, tcbArray_);
    for (const KindSymbol& kind : kKindSymbols) {
        kindArrays_[kind.kind].symbol = kind.symbol;
    }
}

void KernelImage::LayOutStackLimit() {
    uint32_t stack = AllocateRam(kMainStackSize);
    // The limit is the address just past the stack, not its last byte.
    stackLimit_ = stack + kMainStackSize;
    // A configured top of 0 selects the default, a fixed depth below the limit.
    uint32_t top = config_.mainStackTop != 0 ? config_.mainStackTop : stackLimit_ - kMainStackDefaultDepth;
    memory_.WriteU32(stackLimit_ - kMainStackWordBelowLimit, top);
    if (config_.stackLimitSymbol) {
        target_.Symbols().AddSymbol(kStackLimit, stackLimit_, 0);
    }
}

// Throws for an unknown structure or member, so a misspelt name stops at once instead of yielding
// offset 0.
uint16_t KernelImage::MemberOffset(const std::string& structure, const std::string& member) const {
    auto members = memberOffsets_.find(structure);
    if (members == memberOffsets_.end() || members->second.count(member) == 0) {
        throw std::invalid_argument("no member " + member + " in " + structure);
    }
    return members->second.at(member);
}

uint32_t KernelImage::SystemMember(const char* member) const {
    return systbl_ + MemberOffset(kSystbl, member);
}

uint32_t KernelImage::ConfigMember(const char* member) const {
    return cnstbl_ + MemberOffset(kCnstbl, member);
}

// Goes through ObjectOf, so an ID that is not a task throws before an address is formed.
uint32_t KernelImage::TcbMember(uint32_t id, const char* member) const {
    return ObjectOf(id, kAttrTask).control + MemberOffset(kTcb, member);
}

// Versions below the threshold keep pool counts in a half word, later ones in a full word, so code
// that writes the counts must ask here for the width.
unsigned KernelImage::PoolCountWidth() const {
    return config_.version < kWideCountVersion ? kHalf : kWord;
}

void KernelImage::WriteId(uint32_t address, uint32_t id) {
    memory_.WriteLe(address, id, config_.idSize);
}

void KernelImage::WriteIdMax() {
    // Once SetIdMaxWord has stored its own value, adding objects must not overwrite it.
    if (!idMaxOverridden_) {
        memory_.WriteLe(ConfigMember("id_max"), highestId_, config_.idSize);
    }
}

// Passing the current next ID changes nothing. From next ID 3, SkipTo(10) leaves 3 to 9 without
// objects, and `id_max` moves when ID 10 is really added. An ID beyond `maxId` is refused later,
// by NewObject.
void KernelImage::SkipTo(uint32_t id) {
    if (id < nextId_) {
        throw std::invalid_argument("IDs below the next one are taken");
    }
    nextId_ = id;
}

void KernelImage::PlaceBlocks(uint8_t kind, uint32_t infoSize, uint32_t controlSize, Object& object) {
    auto configured = config_.blockArrays.find(kind);
    if (configured == config_.blockArrays.end()) {
        object.info = AllocateRom(infoSize);
        object.control = AllocateRam(controlSize);
        return;
    }
    BlockArrays& arrays = blockArrays_[kind];
    // Zero capacity marks arrays not reserved yet. A configured capacity of 0 does not get this
    // far, because NewObject finds the kind full first. The first object's block sizes fix the
    // strides for the whole kind.
    if (arrays.capacity == 0) {
        arrays.capacity = configured->second;
        arrays.infoStride = AlignUp(infoSize, kWord);
        arrays.controlStride = AlignUp(controlSize, kWord);
        arrays.info = AllocateRom(arrays.infoStride * arrays.capacity);
        arrays.control = AllocateRam(arrays.controlStride * arrays.capacity);
    }
    // With a stride of 12 and two elements used, the third object's block starts 24 bytes into the
    // array.
    object.info = arrays.info + arrays.infoStride * arrays.used;
    object.control = arrays.control + arrays.controlStride * arrays.used;
    ++arrays.used;
}

// Both limits are checked before an ID is taken, so running out of IDs or array elements changes
// no counter and no target memory.
uint32_t KernelImage::NewObject(uint8_t kind, uint32_t infoSize, uint32_t controlSize) {
    uint32_t id = nextId_;
    if (id > config_.maxId) {
        throw std::length_error("no free object ID");
    }
    auto configured = config_.blockArrays.find(kind);
    if (configured != config_.blockArrays.end() && blockArrays_[kind].used == configured->second) {
        throw std::length_error("the kind's block arrays are full");
    }
    ++nextId_;
    highestId_ = id;
    Object& object = objects_[id];
    object.kind = kind;
    PlaceBlocks(kind, infoSize, controlSize, object);
    memory_.WriteU8(atrtbl_ + id, kind);
    memory_.WriteU32(inftbl_ + kWord * id, object.info);
    memory_.WriteU32(ctrtbl_ + kWord * id, object.control);

    KindArray& array = kindArrays_[kind];
    // The first object anchors the kind's symbol. Reserved arrays use the rounded stride as
    // element size, since that is the real distance between blocks.
    if (array.count == 0) {
        array.first = object.control;
        array.elementSize =
            configured != config_.blockArrays.end() ? blockArrays_[kind].controlStride : controlSize;
    }
    ++array.count;
    // Issued again for each object with the grown size: three blocks of 24 bytes give 72. Without
    // reserved arrays the blocks may lie apart, so the control table, not this symbol, locates
    // each one.
    target_.Symbols().AddSymbol(array.symbol, array.first, array.count * array.elementSize, array.type);
    WriteIdMax();
    return id;
}

KernelImage::Object& KernelImage::ObjectOf(uint32_t id, uint8_t kind) {
    auto object = objects_.find(id);
    if (object == objects_.end() || object->second.kind != kind) {
        throw std::invalid_argument("no object of that kind at ID " + std::to_string(id));
    }
    return object->second;
}

const KernelImage::Object& KernelImage::ObjectOf(uint32_t id, uint8_t kind) const {
    auto object = objects_.find(id);
    if (object == objects_.end() || object->second.kind != kind) {
        throw std::invalid_argument("no object of that kind at ID " + std::to_string(id));
    }
    return object->second;
}

// Gives 0 for an ID without an object, where ObjectOf would throw.
uint32_t KernelImage::InfoBlock(uint32_t id) const {
    auto object = objects_.find(id);
    return object == objects_.end() ? 0 : object->second.info;
}

uint32_t KernelImage::ControlBlock(uint32_t id) const {
    auto object = objects_.find(id);
    return object == objects_.end() ? 0 : object->second.control;
}

// System time.

void KernelImage::SetSystemTime(uint64_t ms) {
    // The host copy is what TimeLow reads when task timeouts are turned into absolute times.
    systemTime_ = ms;
    uint32_t systim = SystemMember("systim");
    // The high word lies at the lower address: 0x100000005 is stored as 1, then 5.
    memory_.WriteU32(systim, static_cast<uint32_t>(ms >> 32));
    memory_.WriteU32(systim + kWord, static_cast<uint32_t>(ms));
}

void KernelImage::SetTimeDifference(uint64_t ms) {
    uint32_t diftim = SystemMember("diftim");
    memory_.WriteU32(diftim, static_cast<uint32_t>(ms >> 32));
    memory_.WriteU32(diftim + kWord, static_cast<uint32_t>(ms));
}

void KernelImage::AdvanceTime(uint32_t ms) {
    // Stored timeouts are absolute and stay as they are, so moving the clock is what shortens
    // them.
    SetSystemTime(systemTime_ + ms);
}

// Raw changes.

void KernelImage::SetAttribute(uint32_t id, uint8_t attribute) {
    // The object's recorded kind stays the same, so ObjectOf still finds it under the kind it was
    // added with.
    memory_.WriteU8(atrtbl_ + id, attribute);
}

void KernelImage::SetWaitQueueHead(uint32_t id, uint32_t firstTask) {
    // Overwrites just the first of the entry's two IDs; the last-task ID and the host's queue are
    // left alone.
    WriteId(waique_ + id * 2 * config_.idSize, firstTask);
}

void KernelImage::SetIdMaxWord(uint32_t value) {
    idMaxOverridden_ = true;
    memory_.WriteLe(ConfigMember("id_max"), value, config_.idSize);
}

void KernelImage::SetTickWord(uint16_t value) {
    memory_.WriteU16(ConfigMember("tick"), value);
}

void KernelImage::SetVersionPointer(uint32_t value) {
    memory_.WriteU32(version_, value);
}

void KernelImage::SetInfoBlockWord(uint32_t id, uint32_t offset, uint32_t value, unsigned width) {
    // The ID must name an object, because the offset is added to whatever InfoBlock returns, 0
    // included.
    memory_.WriteLe(InfoBlock(id) + offset, value, width);
}

void KernelImage::SetControlBlockWord(uint32_t id, uint32_t offset, uint32_t value, unsigned width) {
    memory_.WriteLe(ControlBlock(id) + offset, value, width);
}
