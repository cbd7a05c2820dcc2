#include "kernel_image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace kernel_image;

namespace {

constexpr uint32_t kWord = 4;
constexpr uint32_t kHalf = 2;
constexpr uint32_t kByte = 1;
constexpr uint32_t kTime64 = 8;
constexpr uint32_t kAllocationAlignment = 8;
constexpr uint32_t kThumbBit = 1;
constexpr uint32_t kMaxIdSize = 4;

// The version record: maker, product id, specification, version, build.
constexpr uint32_t kVersionRecordSize = 16;
constexpr uint16_t kMakerCode = 0x0115;
constexpr uint32_t kVerMaker = 0;
constexpr uint32_t kVerProductId = 2;
constexpr uint32_t kVerSpecification = 4;
constexpr uint32_t kVerVersion = 6;
constexpr uint32_t kVerBuildSize = 8;

// Main stack below the linker's stack limit symbol.
constexpr uint32_t kMainStackSize = 0x400;
constexpr uint32_t kMainStackWordBelowLimit = 8;
constexpr uint32_t kMainStackDefaultDepth = 0x60;

// Task creation information block.
constexpr uint32_t kTskInfoAttribute = 0;
constexpr uint32_t kTskInfoEntry = 4;
constexpr uint32_t kTskInfoStackSize = 8;
constexpr uint32_t kTskInfoStack = 12;
constexpr uint32_t kTskInfoPriority = 16;
constexpr uint32_t kTskInfoSize = 20;
constexpr uint32_t kTaskAttribute = 0x02; // started at kernel start

// Semaphore blocks.
constexpr uint32_t kSemInfoInitial = 0;
constexpr uint32_t kSemInfoMax = 1;
constexpr uint32_t kSemInfoSize = 4;
constexpr uint32_t kSemCtrlCount = 0;
constexpr uint32_t kSemCtrlSize = 4;

// Event flag blocks.
constexpr uint32_t kFlgInfoInitial = 0;
constexpr uint32_t kFlgInfoSize = 8;
constexpr uint32_t kFlgCtrlPattern = 0;
constexpr uint32_t kFlgCtrlSize = 4;

// Data queue blocks and buffer entries.
constexpr uint32_t kDtqInfoCapacity = 0;
constexpr uint32_t kDtqInfoBuffer = 4;
constexpr uint32_t kDtqInfoSize = 8;
constexpr uint32_t kDtqCtrlReadIndex = 0;
constexpr uint32_t kDtqCtrlCount = 2;
constexpr uint32_t kDtqCtrlWriteIndex = 4;
constexpr uint32_t kDtqCtrlSize = 8;
constexpr uint32_t kDtqEntrySize = 4;
constexpr uint32_t kDtqDataBase = 0xD0000000; // queued data words read 0xD00000nn

// Mailbox blocks and messages (a message starts with its link to the next).
constexpr uint32_t kMbxInfoSize = 4;
constexpr uint32_t kMbxCtrlFirst = 0;
constexpr uint32_t kMbxCtrlLast = 4;
constexpr uint32_t kMbxCtrlSize = 8;
constexpr uint32_t kMessageNext = 0;
constexpr uint32_t kMessagePriority = 4;
constexpr uint32_t kMessageSize = 16;
constexpr uint32_t kMessagePriorityValue = 1;

// Memory pool blocks; counts are W bytes wide (2 below version 0x200, else 4).
constexpr uint16_t kWideCountVersion = 0x200;
constexpr uint32_t kMpfCtrlFreeList = 0;
constexpr uint32_t kMpfCtrlFree = 4;
constexpr uint32_t kMpfCtrlSize = 8;

// Cyclic handler blocks; the state byte follows two ID-wide links.
constexpr uint32_t kCycInfoAttribute = 0;
constexpr uint32_t kCycInfoHandler = 4;
constexpr uint32_t kCycInfoSize = 16;
constexpr uint32_t kCycCtrlNextTime = 0;
constexpr uint32_t kCycCtrlLinks = 4;
constexpr uint8_t kCycRunning = 0x01;

constexpr char kCnstbl[] = "_kernel_cnstbl";
constexpr char kSystbl[] = "_kernel_systbl";
constexpr char kTcb[] = "_kernel_tcb";
constexpr char kVer[] = "_kernel_ver";
constexpr char kVersion[] = "_kernel_version";
constexpr char kStackLimit[] = "Image$$CSTACK$$ZI$$Limit";

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Per-kind control block arrays and their symbols.
struct KindSymbol {
    uint8_t kind;
    const char* symbol;
};
constexpr KindSymbol kKindSymbols[] = {
    {kAttrCyclic, "_kernel_cyc"},    {kAttrSemaphore, "_kernel_sem"}, {kAttrEventFlag, "_kernel_flg"},
    {kAttrDataQueue, "_kernel_dtq"}, {kAttrMailbox, "_kernel_mbx"},   {kAttrMemoryPool, "_kernel_mpf"},
};

} // namespace

KernelImage::KernelImage(SimulatedTarget& target, const KernelImageConfig& config)
    : target_(target), config_(config), memory_(target.Memory()), romNext_(kRomBase), ramNext_(kRamBase) {
    if (config_.idSize != 1 && config_.idSize != 2 && config_.idSize != kMaxIdSize) {
        throw std::invalid_argument("an ID is 1, 2 or 4 bytes wide");
    }
    uint64_t idLimit = (uint64_t{1} << (8 * config_.idSize)) - 1;
    if (config_.maxId == 0 || config_.maxId > idLimit) {
        throw std::invalid_argument("maxId does not fit the ID width");
    }
    memory_.Map(kRomBase, kRomSize);
    memory_.Map(kRamBase, kRamSize);
    LayOutVersion();
    LayOutTables();
    LayOutConfiguration();
    LayOutSystem();
    LayOutTasks();
    LayOutStackLimit();
}

uint32_t KernelImage::AllocateRom(uint32_t size) {
    uint32_t address = romNext_;
    uint64_t end = uint64_t{address} + AlignUp(size, kAllocationAlignment);
    if (end > uint64_t{kRomBase} + kRomSize) {
        throw std::length_error("kernel image ROM is full");
    }
    romNext_ = static_cast<uint32_t>(end);
    return address;
}

uint32_t KernelImage::AllocateRam(uint32_t size) {
    uint32_t address = ramNext_;
    uint64_t end = uint64_t{address} + AlignUp(size, kAllocationAlignment);
    if (end > uint64_t{kRamBase} + kRamSize) {
        throw std::length_error("kernel image RAM is full");
    }
    ramNext_ = static_cast<uint32_t>(end);
    return address;
}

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

TypeRef KernelImage::AddStruct(const std::string& structure, const std::vector<Field>& fields,
                               uint32_t& size) {
    std::vector<uint16_t> offsets;
    uint32_t offset = 0;
    uint32_t alignment = 1;
    for (const Field& field : fields) {
        uint32_t fieldAlignment = field.size > kWord ? kWord : field.size;
        offset = AlignUp(offset, fieldAlignment);
        offsets.push_back(static_cast<uint16_t>(offset));
        offset += field.size;
        alignment = std::max(alignment, fieldAlignment);
    }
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
    ver_ = AllocateRom(kVersionRecordSize);
    memory_.WriteU16(ver_ + kVerMaker, kMakerCode);
    memory_.WriteU16(ver_ + kVerProductId, config_.productId);
    memory_.WriteU16(ver_ + kVerSpecification, config_.specification);
    memory_.WriteU16(ver_ + kVerVersion, config_.version);
    target_.Symbols().AddSymbol(kVer, ver_, size, type);

    version_ = AllocateRam(kWord);
    memory_.WriteU32(version_, ver_);
    target_.Symbols().AddSymbol(kVersion, version_, kWord,
                                target_.Symbols().AddType(symrec::kKindScalar, kWord));
}

void KernelImage::LayOutTables() {
    uint32_t ids = config_.maxId + 1;
    atrtbl_ = AllocateRom(ids);
    inftbl_ = AllocateRom(kWord * ids);
    ctrtbl_ = AllocateRom(kWord * ids);
    waique_ = AllocateRam(2 * config_.idSize * ids);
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
    memory_.WriteU16(ConfigMember("tick"), config_.tick);
    memory_.WriteLe(ConfigMember("tskpri_max"), config_.tskpriMax, config_.idSize);
    memory_.WriteU32(ConfigMember("ctrtbl"), ctrtbl_);
    memory_.WriteU32(ConfigMember("atrtbl"), atrtbl_);
    memory_.WriteU32(ConfigMember("waique"), waique_);
    memory_.WriteU32(ConfigMember("inftbl"), inftbl_);
    WriteIdMax();
}

void KernelImage::LayOutSystem() {
    uint32_t size = 0;
    uint32_t runSize = config_.idSize < kHalf ? kHalf : config_.idSize;
    systblStruct_ = AddStruct(
        kSystbl, {{"diftim", kTime64}, {"systim", kTime64}, {"pri", kWord}, {"run", runSize}}, size);
    systbl_ = AllocateRam(size);
    target_.Symbols().AddSymbol(kSystbl, systbl_, size, systblStruct_);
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
    KindArray& tasks = kindArrays_[kAttrTask];
    tasks.symbol = kTcb;
    tasks.type = tcbArray_;
    tasks.elementSize = size;
    tasks.first = ramNext_;
    target_.Symbols().AddSymbol(kTcb, tasks.first, 0, tcbArray_);
    for (const KindSymbol& kind : kKindSymbols) {
        kindArrays_[kind.kind].symbol = kind.symbol;
    }
}

void KernelImage::LayOutStackLimit() {
    uint32_t stack = AllocateRam(kMainStackSize);
    stackLimit_ = stack + kMainStackSize;
    uint32_t top = config_.mainStackTop != 0 ? config_.mainStackTop : stackLimit_ - kMainStackDefaultDepth;
    memory_.WriteU32(stackLimit_ - kMainStackWordBelowLimit, top);
    if (config_.stackLimitSymbol) {
        target_.Symbols().AddSymbol(kStackLimit, stackLimit_, 0);
    }
}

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

uint32_t KernelImage::TcbMember(uint32_t id, const char* member) const {
    return ObjectOf(id, kAttrTask).control + MemberOffset(kTcb, member);
}

unsigned KernelImage::PoolCountWidth() const {
    return config_.version < kWideCountVersion ? kHalf : kWord;
}

void KernelImage::WriteId(uint32_t address, uint32_t id) {
    memory_.WriteLe(address, id, config_.idSize);
}

void KernelImage::WriteIdMax() {
    if (!idMaxOverridden_) {
        memory_.WriteLe(ConfigMember("id_max"), highestId_, config_.idSize);
    }
}

void KernelImage::SkipTo(uint32_t id) {
    if (id < nextId_) {
        throw std::invalid_argument("IDs below the next one are taken");
    }
    nextId_ = id;
}

uint32_t KernelImage::NewObject(uint8_t kind, uint32_t infoSize, uint32_t controlSize) {
    uint32_t id = nextId_;
    if (id > config_.maxId) {
        throw std::length_error("no free object ID");
    }
    ++nextId_;
    highestId_ = id;
    Object& object = objects_[id];
    object.kind = kind;
    object.info = AllocateRom(infoSize);
    object.control = AllocateRam(controlSize);
    memory_.WriteU8(atrtbl_ + id, kind);
    memory_.WriteU32(inftbl_ + kWord * id, object.info);
    memory_.WriteU32(ctrtbl_ + kWord * id, object.control);

    KindArray& array = kindArrays_[kind];
    if (array.count == 0) {
        array.first = object.control;
        array.elementSize = controlSize;
    }
    ++array.count;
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

uint32_t KernelImage::InfoBlock(uint32_t id) const {
    auto object = objects_.find(id);
    return object == objects_.end() ? 0 : object->second.info;
}

uint32_t KernelImage::ControlBlock(uint32_t id) const {
    auto object = objects_.find(id);
    return object == objects_.end() ? 0 : object->second.control;
}

// Tasks.

uint32_t KernelImage::AddTask(const TaskSpec& task) {
    uint32_t id = NewObject(kAttrTask, kTskInfoSize, kindArrays_[kAttrTask].elementSize);
    tasks_[id] = TaskSpec{};
    UpdateTask(id, task);
    return id;
}

const TaskSpec& KernelImage::Task(uint32_t id) const {
    ObjectOf(id, kAttrTask);
    return tasks_.at(id);
}

uint32_t KernelImage::QueueOf(const TaskSpec& task) const {
    bool waiting = task.state == TaskState::kWaiting || task.state == TaskState::kWaitingSuspended;
    if (!waiting) {
        return 0;
    }
    if (task.wait == TaskWait::kObject) {
        return task.waitObject;
    }
    if (task.wait == TaskWait::kSend) {
        return task.waitObject + 1;
    }
    return 0;
}

void KernelImage::UpdateTask(uint32_t id, const TaskSpec& task) {
    ObjectOf(id, kAttrTask);
    TaskSpec& stored = tasks_.at(id);
    uint32_t oldQueue = QueueOf(stored);
    TaskSpec next = task;
    if (next.entry == 0 && !next.name.empty()) {
        next.entry = AddFunction(next.name) | kThumbBit;
    } else if (next.entry != 0 && !next.name.empty() && functions_.count(next.name) == 0) {
        uint32_t code = next.entry & ~kThumbBit;
        target_.Symbols().AddCodeSymbol(next.name, code);
        functions_[next.name] = code;
    }
    if (next.stackBase == 0 && next.stackSize != 0) {
        next.stackBase = stored.stackBase != 0 && stored.stackSize == next.stackSize
                             ? stored.stackBase
                             : AllocateRam(next.stackSize);
    }
    stored = next;
    uint32_t newQueue = QueueOf(stored);
    if (oldQueue != newQueue) {
        if (oldQueue != 0) {
            Dequeue(oldQueue, id);
        }
        if (newQueue != 0) {
            Enqueue(newQueue, id);
        }
    }
    WriteTask(id);
}

void KernelImage::WriteTask(uint32_t id) {
    const TaskSpec& task = tasks_.at(id);
    const Object& object = ObjectOf(id, kAttrTask);

    memory_.WriteU32(object.info + kTskInfoAttribute, kTaskAttribute);
    memory_.WriteU32(object.info + kTskInfoEntry, task.entry);
    memory_.WriteU32(object.info + kTskInfoStackSize, task.stackSize);
    memory_.WriteU32(object.info + kTskInfoStack, task.stackBase);
    memory_.WriteU8(object.info + kTskInfoPriority,
                    task.basePriority != 0 ? task.basePriority : task.priority);

    uint8_t status = 0;
    uint32_t waitObject = 0;
    switch (task.state) {
    case TaskState::kRunning:
    case TaskState::kReady:
        status = kStsReady;
        break;
    case TaskState::kSuspended:
        status = kStsSuspended;
        break;
    case TaskState::kDormant:
        status = kStsDormant;
        break;
    case TaskState::kWaiting:
    case TaskState::kWaitingSuspended:
        status = task.state == TaskState::kWaiting ? kStsWaiting : kStsWaitSuspended;
        if (task.wait == TaskWait::kSleep) {
            status |= kStsSleeping;
        }
        if (task.withTimeout) {
            status |= kStsTimeout;
        }
        waitObject = QueueOf(task);
        break;
    }
    if (task.statusByte >= 0) {
        status = static_cast<uint8_t>(task.statusByte);
    }
    uint32_t ctx = task.ctx;
    if (ctx == 0 && task.stackUsed != 0) {
        ctx = task.stackBase + task.stackSize - task.stackUsed;
    }
    uint32_t rtime = task.withTimeout ? TimeLow() + static_cast<uint32_t>(task.leftTime) : 0;

    memory_.WriteU32(TcbMember(id, "ctx"), ctx);
    memory_.WriteU32(TcbMember(id, "rtime"), rtime);
    WriteId(TcbMember(id, "nid"), 0);
    WriteId(TcbMember(id, "pid"), 0);
    WriteId(TcbMember(id, "wobjid"), waitObject);
    memory_.WriteU8(TcbMember(id, "msts"), status);
    memory_.WriteU8(TcbMember(id, "catr"), kTaskAttribute);
    memory_.WriteU8(TcbMember(id, "cpri"), task.priority);
    memory_.WriteU8(TcbMember(id, "wup"), 0);
    memory_.WriteU8(TcbMember(id, "act"), 0);
    if (task.state == TaskState::kRunning) {
        SetRunning(id);
    }
}

void KernelImage::SetRunning(uint32_t taskId) {
    uint32_t runSize = config_.idSize < kHalf ? kHalf : config_.idSize;
    memory_.WriteLe(SystemMember("run"), taskId, runSize);
}

void KernelImage::Enqueue(uint32_t queue, uint32_t taskId) {
    queues_[queue].push_back(taskId);
    WriteWaitQueue(queue);
}

void KernelImage::Dequeue(uint32_t queue, uint32_t taskId) {
    std::vector<uint32_t>& waiting = queues_[queue];
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (*it == taskId) {
            waiting.erase(it);
            break;
        }
    }
    WriteWaitQueue(queue);
}

void KernelImage::WriteWaitQueue(uint32_t queue) {
    if (queue > config_.maxId) {
        return;
    }
    auto waiting = queues_.find(queue);
    bool empty = waiting == queues_.end() || waiting->second.empty();
    uint32_t head = waique_ + queue * 2 * config_.idSize;
    WriteId(head, empty ? queue : waiting->second.front());
    WriteId(head + config_.idSize, empty ? queue : waiting->second.back());
}

// Semaphores, event flags, data queues, mailboxes, memory pools.

uint32_t KernelImage::AddSemaphore(uint8_t count, uint8_t initialCount, uint8_t maxCount) {
    uint32_t id = NewObject(kAttrSemaphore, kSemInfoSize, kSemCtrlSize);
    const Object& object = objects_.at(id);
    memory_.WriteU8(object.info + kSemInfoInitial, initialCount);
    memory_.WriteU8(object.info + kSemInfoMax, maxCount);
    SetSemaphoreCount(id, count);
    return id;
}

void KernelImage::SetSemaphoreCount(uint32_t id, uint8_t count) {
    memory_.WriteU8(ObjectOf(id, kAttrSemaphore).control + kSemCtrlCount, count);
}

uint32_t KernelImage::AddEventFlag(uint32_t pattern, uint32_t initialPattern) {
    uint32_t id = NewObject(kAttrEventFlag, kFlgInfoSize, kFlgCtrlSize);
    memory_.WriteU32(objects_.at(id).info + kFlgInfoInitial, initialPattern);
    SetFlagPattern(id, pattern);
    return id;
}

void KernelImage::SetFlagPattern(uint32_t id, uint32_t pattern) {
    memory_.WriteU32(ObjectOf(id, kAttrEventFlag).control + kFlgCtrlPattern, pattern);
}

uint32_t KernelImage::AddDataQueue(uint32_t capacity, uint16_t queued) {
    if (nextId_ + 1 > config_.maxId) {
        throw std::length_error("no free object ID for a data queue's two");
    }
    if (uint64_t{kDtqEntrySize} * capacity > kRamSize) {
        throw std::length_error("data queue buffer larger than RAM");
    }
    uint32_t id = NewObject(kAttrDataQueue, kDtqInfoSize, kDtqCtrlSize);
    uint32_t sendSide = nextId_++;
    highestId_ = sendSide;
    memory_.WriteU8(atrtbl_ + sendSide, kAttrDataQueueSend);
    WriteIdMax();
    const Object& object = objects_.at(id);
    uint32_t buffer = capacity == 0 ? 0 : AllocateRam(kDtqEntrySize * capacity);
    memory_.WriteU32(object.info + kDtqInfoCapacity, capacity);
    memory_.WriteU32(object.info + kDtqInfoBuffer, buffer);
    SetQueueCount(id, queued);
    return id;
}

void KernelImage::SetQueueCount(uint32_t id, uint16_t queued) {
    const Object& object = ObjectOf(id, kAttrDataQueue);
    uint32_t capacity = memory_.ReadU32(object.info + kDtqInfoCapacity);
    uint32_t buffer = memory_.ReadU32(object.info + kDtqInfoBuffer);
    for (uint32_t entry = 0; entry < capacity; ++entry) {
        memory_.WriteU32(buffer + kDtqEntrySize * entry, entry < queued ? kDtqDataBase + entry : 0);
    }
    memory_.WriteU16(object.control + kDtqCtrlReadIndex, 0);
    memory_.WriteU16(object.control + kDtqCtrlCount, queued);
    memory_.WriteU16(object.control + kDtqCtrlWriteIndex,
                     static_cast<uint16_t>(capacity == 0 ? 0 : queued % capacity));
}

uint32_t KernelImage::AddMailbox() {
    uint32_t id = NewObject(kAttrMailbox, kMbxInfoSize, kMbxCtrlSize);
    WriteMessages(id);
    return id;
}

uint32_t KernelImage::PostMessage(uint32_t mailboxId) {
    Object& mailbox = ObjectOf(mailboxId, kAttrMailbox);
    uint32_t message = AllocateRam(kMessageSize);
    memory_.WriteU32(message + kMessagePriority, kMessagePriorityValue);
    mailbox.messages.push_back(message);
    WriteMessages(mailboxId);
    return message;
}

void KernelImage::TakeMessage(uint32_t mailboxId) {
    Object& mailbox = ObjectOf(mailboxId, kAttrMailbox);
    if (!mailbox.messages.empty()) {
        mailbox.messages.erase(mailbox.messages.begin());
        WriteMessages(mailboxId);
    }
}

void KernelImage::WriteMessages(uint32_t mailboxId) {
    const Object& mailbox = objects_.at(mailboxId);
    const std::vector<uint32_t>& messages = mailbox.messages;
    for (size_t i = 0; i < messages.size(); ++i) {
        memory_.WriteU32(messages[i] + kMessageNext, i + 1 < messages.size() ? messages[i + 1] : 0);
    }
    memory_.WriteU32(mailbox.control + kMbxCtrlFirst, messages.empty() ? 0 : messages.front());
    memory_.WriteU32(mailbox.control + kMbxCtrlLast, messages.empty() ? 0 : messages.back());
}

uint32_t KernelImage::AddMemoryPool(uint32_t blocks, uint32_t blockSize, uint32_t freeBlocks, uint32_t area) {
    unsigned width = PoolCountWidth();
    uint32_t id = NewObject(kAttrMemoryPool, 2 * width + kWord, kMpfCtrlSize);
    const Object& object = objects_.at(id);
    if (area == 0 && blocks != 0 && blockSize != 0) {
        uint64_t bytes = uint64_t{blocks} * blockSize;
        if (bytes > kRamSize) {
            throw std::length_error("memory pool area larger than RAM");
        }
        area = AllocateRam(static_cast<uint32_t>(bytes));
    }
    memory_.WriteLe(object.info, blocks, width);
    memory_.WriteLe(object.info + width, blockSize, width);
    memory_.WriteU32(object.info + 2 * width, area);
    memory_.WriteU32(object.control + kMpfCtrlFreeList, freeBlocks == 0 ? 0 : area);
    SetFreeBlocks(id, freeBlocks);
    return id;
}

void KernelImage::SetFreeBlocks(uint32_t id, uint32_t freeBlocks) {
    memory_.WriteLe(ObjectOf(id, kAttrMemoryPool).control + kMpfCtrlFree, freeBlocks, PoolCountWidth());
}

// Cyclic handlers.

uint32_t KernelImage::AddCyclicHandler(const std::string& handler, bool running, int32_t leftTime) {
    uint32_t controlSize = AlignUp(kCycCtrlLinks + 2 * config_.idSize + kByte, kWord);
    uint32_t id = NewObject(kAttrCyclic, kCycInfoSize, controlSize);
    const Object& object = objects_.at(id);
    memory_.WriteU32(object.info + kCycInfoAttribute, 0);
    memory_.WriteU32(object.info + kCycInfoHandler, AddFunction(handler) | kThumbBit);
    WriteCyclic(id, running, leftTime);
    return id;
}

void KernelImage::SetCyclic(uint32_t id, bool running, int32_t leftTime) {
    ObjectOf(id, kAttrCyclic);
    WriteCyclic(id, running, leftTime);
}

void KernelImage::WriteCyclic(uint32_t id, bool running, int32_t leftTime) {
    const Object& object = objects_.at(id);
    memory_.WriteU32(object.control + kCycCtrlNextTime, TimeLow() + static_cast<uint32_t>(leftTime));
    WriteId(object.control + kCycCtrlLinks, id);
    WriteId(object.control + kCycCtrlLinks + config_.idSize, id);
    memory_.WriteU8(object.control + kCycCtrlLinks + 2 * config_.idSize, running ? kCycRunning : 0);
}

uint32_t KernelImage::TimeoutOf(uint32_t taskId) const {
    return memory_.ReadU32(TcbMember(taskId, "rtime"));
}

uint32_t KernelImage::NextActivation(uint32_t cyclicId) const {
    return memory_.ReadU32(ObjectOf(cyclicId, kAttrCyclic).control + kCycCtrlNextTime);
}

bool KernelImage::CyclicRunning(uint32_t cyclicId) const {
    uint32_t status = ObjectOf(cyclicId, kAttrCyclic).control + kCycCtrlLinks + 2 * config_.idSize;
    return (memory_.ReadLe(status, 1) & kCycRunning) != 0;
}

// System time.

void KernelImage::SetSystemTime(uint64_t ms) {
    systemTime_ = ms;
    uint32_t systim = SystemMember("systim");
    memory_.WriteU32(systim, static_cast<uint32_t>(ms >> 32));
    memory_.WriteU32(systim + kWord, static_cast<uint32_t>(ms));
}

void KernelImage::SetTimeDifference(uint64_t ms) {
    uint32_t diftim = SystemMember("diftim");
    memory_.WriteU32(diftim, static_cast<uint32_t>(ms >> 32));
    memory_.WriteU32(diftim + kWord, static_cast<uint32_t>(ms));
}

void KernelImage::AdvanceTime(uint32_t ms) {
    SetSystemTime(systemTime_ + ms);
}

// Raw changes.

void KernelImage::SetAttribute(uint32_t id, uint8_t attribute) {
    memory_.WriteU8(atrtbl_ + id, attribute);
}

void KernelImage::SetWaitQueueHead(uint32_t id, uint32_t firstTask) {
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
    memory_.WriteLe(InfoBlock(id) + offset, value, width);
}

void KernelImage::SetControlBlockWord(uint32_t id, uint32_t offset, uint32_t value, unsigned width) {
    memory_.WriteLe(ControlBlock(id) + offset, value, width);
}
