// Lays out a complete Corvane kernel in a simulated target: the configuration
// table, the system table, the task control blocks, the version record and the
// pointer to it, the attribute / information / control / wait-queue tables,
// and one information and control block per object, plus the debug
// information (symbols, structure types with their members) that describes
// them. Every change goes straight into target memory, so a test or a
// scripted target can change the kernel between two stops.
//
// Objects share one ID space. IDs are handed out in the order objects are
// added, starting at 1 (SkipTo leaves a gap); a data queue takes two IDs, its
// own and the one above for its sending side. The configuration's `id_max`
// follows the highest ID handed out (SetIdMaxWord overrides it). A kind's
// blocks lie in arrays, or each where its object was added among the stacks,
// buffers and functions (KernelImageConfig::blockArrays).
//
// Tasks that wait on an object are queued on it in the order they started
// waiting; the object's wait-queue head names the first of them, or the
// object's own ID when none waits, and the tasks link to each other as the
// kernel links them: a ring through `nid` (the next, the last naming the
// head's ID) and `pid`; a task on no queue links to itself.
//
// With a stack fill, a task's stack holds the fill below the most it has been
// used (TaskSpec::stackPeak) and zeros above, as a kernel that fills stacks
// leaves them.
#pragma once

#include "simulated_target.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kernel_image {
// Upper nibble of an attribute byte: the object kinds.
constexpr uint8_t kAttrCyclic = 0x30;
constexpr uint8_t kAttrTask = 0x40;
constexpr uint8_t kAttrSemaphore = 0x50;
constexpr uint8_t kAttrEventFlag = 0x60;
constexpr uint8_t kAttrDataQueue = 0x70;
constexpr uint8_t kAttrDataQueueSend = 0x80;
constexpr uint8_t kAttrMailbox = 0x90;
constexpr uint8_t kAttrMemoryPool = 0xA0;

// Bits of a task's state byte.
constexpr uint8_t kStsReady = 0x02;
constexpr uint8_t kStsWaiting = 0x04;
constexpr uint8_t kStsSuspended = 0x08;
constexpr uint8_t kStsDormant = 0x10;
constexpr uint8_t kStsWaitSuspended = 0x20;
constexpr uint8_t kStsSleeping = 0x40;
constexpr uint8_t kStsTimeout = 0x80;

// Where the image lives in the target.
constexpr uint32_t kRomBase = 0x08000000;
constexpr uint32_t kRomSize = 0x00040000;
constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kRamSize = 0x00020000;
} // namespace kernel_image

struct KernelImageConfig {
    unsigned idSize = 2;             // byte width of an object ID: 1, 2 or 4
    uint32_t maxId = 127;            // capacity of the per-ID tables
    uint16_t version = 0x0210;       // version word of the version record
    uint16_t specification = 0x0400; // specification word
    uint16_t productId = 0x0144;     // product id (edition in bits 8..11, processor letter below)
    uint16_t tick = 1;               // tick length in ms
    uint32_t tskpriMax = 16;         // highest task priority
    bool stackLimitSymbol = true;    // define "Image$$CSTACK$$ZI$$Limit"
    uint32_t mainStackTop = 0;       // word stored 8 bytes below the stack limit
    // Kinds (attribute codes) whose blocks lie in arrays, as a configured
    // kernel lays them out, with the number of elements: when the kind's
    // first object is added, an array of information blocks and one of
    // control blocks are reserved, and each object of the kind takes the next
    // element. Blocks of other kinds are allocated as their object is added,
    // next to what was allocated before.
    std::map<uint8_t, uint32_t> blockArrays;
    std::optional<uint8_t> stackFill; // the byte task stacks are filled with, if any
};

enum class TaskState { kRunning, kReady, kWaiting, kSuspended, kWaitingSuspended, kDormant };

// What a task waits for while it is waiting.
enum class TaskWait { kNone, kSleep, kDelay, kObject, kSend };

struct TaskSpec {
    std::string name;         // entry function; a code symbol is made for it when `entry` is 0
    uint32_t entry = 0;       // entry address as stored (Thumb bit included); 0: allocate for `name`
    uint8_t priority = 1;     // current priority
    uint8_t basePriority = 0; // initial priority; 0: same as `priority`
    TaskState state = TaskState::kReady;
    TaskWait wait = TaskWait::kNone;
    uint32_t waitObject = 0;    // ID waited on (kObject), or the data queue sent to (kSend)
    bool withTimeout = false;   // the wait has a timeout
    int32_t leftTime = 0;       // timeout time minus the system time when the task is written, in ms
    uint32_t stackSize = 0x400; // bytes
    uint32_t stackBase = 0;     // lowest stack address; 0: allocate in RAM
    uint32_t stackUsed = 0;     // saved context lies this far below the stack top (0: no saved context)
    uint32_t ctx = 0;           // saved stack pointer as stored; nonzero overrides `stackUsed`
    int statusByte = -1;        // 0..255: store this state byte instead of the one `state` gives
    uint32_t stackPeak = 0;     // with a stack fill: the most the stack has been used, if more than now
};

class KernelImage {
public:
    // Maps ROM and RAM in `target` and lays out an empty kernel there.
    explicit KernelImage(ProgramTarget& target, const KernelImageConfig& config = KernelImageConfig{});
    KernelImage(const KernelImage&) = delete;
    KernelImage& operator=(const KernelImage&) = delete;

    ProgramTarget& Target() { return target_; }
    const KernelImageConfig& Config() const { return config_; }

    // The next ID handed out; SkipTo leaves the IDs below `id` unused.
    uint32_t NextId() const { return nextId_; }
    void SkipTo(uint32_t id);

    // Objects; each returns its ID.
    uint32_t AddTask(const TaskSpec& task);
    uint32_t AddSemaphore(uint8_t count, uint8_t initialCount, uint8_t maxCount);
    uint32_t AddEventFlag(uint32_t pattern, uint32_t initialPattern);
    // A buffer of `capacity` 4-byte entries is allocated in RAM (std::length_error
    // when it does not fit; SetInfoBlockWord writes odd capacities).
    uint32_t AddDataQueue(uint32_t capacity, uint16_t queued = 0);
    uint32_t AddMailbox();
    // The pool's memory is `area`, or (0) blocks x blockSize bytes allocated in RAM.
    uint32_t AddMemoryPool(uint32_t blocks, uint32_t blockSize, uint32_t freeBlocks, uint32_t area = 0);
    // `handler` is a code symbol made for the handler function (stored with the
    // Thumb bit); the next activation lies `leftTime` ms after the system time.
    uint32_t AddCyclicHandler(const std::string& handler, bool running, int32_t leftTime);

    // Changes between stops. Times are relative to the system time when written.
    const TaskSpec& Task(uint32_t id) const;
    void UpdateTask(uint32_t id, const TaskSpec& task);
    void SetRunning(uint32_t taskId); // the kernel's running task
    void SetSemaphoreCount(uint32_t id, uint8_t count);
    void SetFlagPattern(uint32_t id, uint32_t pattern);
    void SetQueueCount(uint32_t id, uint16_t queued);
    uint32_t PostMessage(uint32_t mailboxId); // queues a new message; its address
    void TakeMessage(uint32_t mailboxId);     // removes the first message, if any
    void SetFreeBlocks(uint32_t id, uint32_t freeBlocks);
    void SetCyclic(uint32_t id, bool running, int32_t leftTime);
    void SetSystemTime(uint64_t ms);
    void SetTimeDifference(uint64_t ms);
    void AdvanceTime(uint32_t ms); // moves the system time on; timeouts come closer
    uint64_t SystemTime() const { return systemTime_; }
    // As stored: a task's timeout time, a cyclic handler's next activation and state.
    uint32_t TimeoutOf(uint32_t taskId) const;
    uint32_t NextActivation(uint32_t cyclicId) const;
    bool CyclicRunning(uint32_t cyclicId) const;

    // Raw changes for tests of odd kernels.
    void SetAttribute(uint32_t id, uint8_t attribute);
    // Until a task waiting on `id` changes, which rewrites the head.
    void SetWaitQueueHead(uint32_t id, uint32_t firstTask);
    void SetIdMaxWord(uint32_t value);
    void SetTickWord(uint16_t value);
    void SetVersionPointer(uint32_t value); // the word in _kernel_version
    void SetInfoBlockWord(uint32_t id, uint32_t offset, uint32_t value, unsigned width);
    void SetControlBlockWord(uint32_t id, uint32_t offset, uint32_t value, unsigned width);

    // Addresses and debug information, for tests.
    uint32_t CnstblAddress() const { return cnstbl_; }
    uint32_t SystblAddress() const { return systbl_; }
    uint32_t VersionRecordAddress() const { return ver_; }
    uint32_t VersionPointerAddress() const { return version_; }
    uint32_t AttributeTable() const { return atrtbl_; }
    uint32_t InfoTable() const { return inftbl_; }
    uint32_t ControlTable() const { return ctrtbl_; }
    uint32_t WaitQueues() const { return waique_; }
    uint32_t StackLimit() const { return stackLimit_; }
    uint32_t InfoBlock(uint32_t id) const;
    uint32_t ControlBlock(uint32_t id) const;
    // Offset of a member of _kernel_cnstbl, _kernel_systbl or _kernel_tcb.
    uint16_t MemberOffset(const std::string& structure, const std::string& member) const;
    TypeRef TcbStruct() const { return tcbStruct_; }
    TypeRef TcbArray() const { return tcbArray_; }
    TypeRef CnstblStruct() const { return cnstblStruct_; }
    TypeRef SystblStruct() const { return systblStruct_; }

    // Memory for a test's own use; addresses are 8-byte aligned.
    uint32_t AllocateRam(uint32_t size);
    // A code symbol of `size` bytes; its address (even).
    uint32_t AddFunction(const std::string& name, uint32_t size = 0x40);

private:
    struct Object {
        uint8_t kind = 0;
        uint32_t info = 0;
        uint32_t control = 0;
        std::vector<uint32_t> messages; // mailbox: queued message addresses, first first
    };
    // The control blocks of one kind, described by one array symbol.
    struct KindArray {
        std::string symbol;
        TypeRef type;
        uint32_t elementSize = 0;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    // A kind's reserved arrays of blocks (KernelImageConfig::blockArrays).
    struct BlockArrays {
        uint32_t info = 0;
        uint32_t control = 0;
        uint32_t infoStride = 0;
        uint32_t controlStride = 0;
        uint32_t capacity = 0;
        uint32_t used = 0;
    };
    struct Field {
        std::string name;
        uint32_t size;
    };

    uint32_t AllocateRom(uint32_t size);
    // A structure of `fields` laid out in order with natural alignment; its
    // member offsets are kept under `structure`, its size returned.
    TypeRef AddStruct(const std::string& structure, const std::vector<Field>& fields, uint32_t& size);
    void LayOutVersion();
    void LayOutTables();
    void LayOutConfiguration();
    void LayOutSystem();
    void LayOutTasks();
    void LayOutStackLimit();
    uint32_t NewObject(uint8_t kind, uint32_t infoSize, uint32_t controlSize);
    // Where a new object's blocks go: the next elements of its kind's arrays,
    // or new allocations.
    void PlaceBlocks(uint8_t kind, uint32_t infoSize, uint32_t controlSize, Object& object);
    Object& ObjectOf(uint32_t id, uint8_t kind);
    const Object& ObjectOf(uint32_t id, uint8_t kind) const;
    void WriteId(uint32_t address, uint32_t id);
    void WriteIdMax();
    void WriteTask(uint32_t id);
    void WriteCyclic(uint32_t id, bool running, int32_t leftTime);
    void WriteMessages(uint32_t mailboxId);
    void Enqueue(uint32_t queue, uint32_t taskId);
    void Dequeue(uint32_t queue, uint32_t taskId);
    void WriteWaitQueue(uint32_t queue);
    void WriteLinks(uint32_t taskId);
    void WriteStack(const TaskSpec& task);
    uint32_t QueueOf(const TaskSpec& task) const; // 0: not queued
    uint32_t TimeLow() const { return static_cast<uint32_t>(systemTime_); }
    uint32_t SystemMember(const char* member) const;
    uint32_t ConfigMember(const char* member) const;
    uint32_t TcbMember(uint32_t id, const char* member) const;
    unsigned PoolCountWidth() const;

    ProgramTarget& target_;
    KernelImageConfig config_;
    TargetMemory& memory_;
    uint32_t romNext_;
    uint32_t ramNext_;
    uint32_t nextId_ = 1;
    uint32_t highestId_ = 0;
    bool idMaxOverridden_ = false;
    uint64_t systemTime_ = 0;

    uint32_t cnstbl_ = 0;
    uint32_t systbl_ = 0;
    uint32_t ver_ = 0;
    uint32_t version_ = 0;
    uint32_t atrtbl_ = 0;
    uint32_t inftbl_ = 0;
    uint32_t ctrtbl_ = 0;
    uint32_t waique_ = 0;
    uint32_t stackLimit_ = 0;

    TypeRef cnstblStruct_;
    TypeRef systblStruct_;
    TypeRef tcbStruct_;
    TypeRef tcbArray_;
    std::map<std::string, std::map<std::string, uint16_t>> memberOffsets_;
    std::map<uint8_t, KindArray> kindArrays_;
    std::map<uint8_t, BlockArrays> blockArrays_;
    std::map<uint32_t, Object> objects_;
    std::map<uint32_t, TaskSpec> tasks_;
    std::map<uint32_t, std::vector<uint32_t>> queues_; // waiting task IDs by queue ID, first first
    std::map<std::string, uint32_t> functions_;
};
