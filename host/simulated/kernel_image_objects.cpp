// The kernel image's semaphores, event flags, data queues, mailboxes, memory
// pools and cyclic handlers.
#include "simulated/kernel_image.h"
#include "simulated/kernel_image_blocks.h"

#include <stdexcept>
#include <string>

using namespace kernel_image;
using namespace image_block;

// The information block gets the initial and the maximum count, the control block the current one,
// so the two counts can differ from the start.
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
    // A data queue takes two consecutive IDs, and both are checked for before anything is created.
    // With a maxId of 200, a nextId_ of 199 still passes and 200 throws.
    if (nextId_ + 1 > config_.maxId) {
        throw std::length_error("no free object ID for a data queue's two");
    }
    // The product is taken in 64 bits because it could wrap in 32: a capacity of 0x40000001 would
    // come out as 4 bytes.
    if (uint64_t{kDtqEntrySize} * capacity > kRamSize) {
        throw std::length_error("data queue buffer larger than RAM");
    }
    uint32_t id = NewObject(kAttrDataQueue, kDtqInfoSize, kDtqCtrlSize);
    // The send side is the ID after the queue's own. It gets an attribute byte but no blocks, and
    // callers are handed only the first ID. highestId_ is raised before WriteIdMax so that the
    // second ID is counted.
    uint32_t sendSide = nextId_++;
    highestId_ = sendSide;
    memory_.WriteU8(atrtbl_ + sendSide, kAttrDataQueueSend);
    WriteIdMax();
    const Object& object = objects_.at(id);
    // A queue without capacity takes no RAM and has a buffer address of 0.
    uint32_t buffer = capacity == 0 ? 0 : AllocateRam(kDtqEntrySize * capacity);
    memory_.WriteU32(object.info + kDtqInfoCapacity, capacity);
    memory_.WriteU32(object.info + kDtqInfoBuffer, buffer);
    // Capacity and buffer must be in the information block by now, as SetQueueCount reads them
    // back from there.
    SetQueueCount(id, queued);
    return id;
}

// Rewrites the whole buffer as if the entries had been queued from index 0. With capacity 8 and 3
// queued, entries 0 to 2 read 0xD0000000 to 0xD0000002, the others 0, and the write index is 3.
// With 8 queued the write index wraps to 0.
void KernelImage::SetQueueCount(uint32_t id, uint16_t queued) {
    const Object& object = ObjectOf(id, kAttrDataQueue);
    uint32_t capacity = memory_.ReadU32(object.info + kDtqInfoCapacity);
    uint32_t buffer = memory_.ReadU32(object.info + kDtqInfoBuffer);
    for (uint32_t entry = 0; entry < capacity; ++entry) {
        memory_.WriteU32(buffer + kDtqEntrySize * entry, entry < queued ? kDtqDataBase + entry : 0);
    }
    memory_.WriteU16(object.control + kDtqCtrlReadIndex, 0);
    memory_.WriteU16(object.control + kDtqCtrlCount, queued);
    // The test for capacity 0 also avoids a division by zero.
    memory_.WriteU16(object.control + kDtqCtrlWriteIndex,
                     static_cast<uint16_t>(capacity == 0 ? 0 : queued % capacity));
}

uint32_t KernelImage::AddMailbox() {
    uint32_t id = NewObject(kAttrMailbox, kMbxInfoSize, kMbxCtrlSize);
    // With no messages yet, this sets both the first and the last pointer to 0.
    WriteMessages(id);
    return id;
}

// Appends at the tail. Every message gets the same priority, so arrival order is also priority
// order. The returned address is that of the message in the image's RAM.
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
        // Drops the oldest message from the list; its RAM is not given back. An empty mailbox is
        // left as it is.
        mailbox.messages.erase(mailbox.messages.begin());
        WriteMessages(mailboxId);
    }
}

// Rebuilds the chain in memory from the mailbox's list, so it has to run after each change to that
// list. For messages A, B and C it links A to B, B to C and C to 0, then sets first to A and last
// to C.
void KernelImage::WriteMessages(uint32_t mailboxId) {
    const Object& mailbox = objects_.at(mailboxId);
    const std::vector<uint32_t>& messages = mailbox.messages;
    for (size_t i = 0; i < messages.size(); ++i) {
        memory_.WriteU32(messages[i] + kMessageNext, i + 1 < messages.size() ? messages[i + 1] : 0);
    }
    memory_.WriteU32(mailbox.control + kMbxCtrlFirst, messages.empty() ? 0 : messages.front());
    memory_.WriteU32(mailbox.control + kMbxCtrlLast, messages.empty() ? 0 : messages.back());
}

// Both counts in the information block are as wide as the kernel version asks for, so the block is
// 8 bytes with 2-byte counts and 12 with 4-byte ones. An area given by the caller is used as it
// is; RAM is allocated only when the area is 0 and the pool has a size.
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
    // The free list head is the start of the area if any block is free. SetFreeBlocks later
    // changes the count alone and leaves this head as set here.
    memory_.WriteU32(object.control + kMpfCtrlFreeList, freeBlocks == 0 ? 0 : area);
    SetFreeBlocks(id, freeBlocks);
    return id;
}

void KernelImage::SetFreeBlocks(uint32_t id, uint32_t freeBlocks) {
    memory_.WriteLe(ObjectOf(id, kAttrMemoryPool).control + kMpfCtrlFree, freeBlocks, PoolCountWidth());
}

// Cyclic handlers.

uint32_t KernelImage::AddCyclicHandler(const std::string& handler, bool running, int32_t leftTime) {
    // The state byte sits behind two ID-wide links, and the block is rounded up to whole words: 4
    // + 2 + 1 = 7 becomes 8 with 1-byte IDs, and 4 + 4 + 1 = 9 becomes 12 with 2-byte IDs.
    uint32_t controlSize = AlignUp(kCycCtrlLinks + 2 * config_.idSize + kByte, kWord);
    uint32_t id = NewObject(kAttrCyclic, kCycInfoSize, controlSize);
    const Object& object = objects_.at(id);
    memory_.WriteU32(object.info + kCycInfoAttribute, 0);
    // Bit 0 marks the address as Thumb code, as Arm function pointers carry it.
    memory_.WriteU32(object.info + kCycInfoHandler, AddFunction(handler) | kThumbBit);
    WriteCyclic(id, running, leftTime);
    return id;
}

void KernelImage::SetCyclic(uint32_t id, bool running, int32_t leftTime) {
    ObjectOf(id, kAttrCyclic);
    WriteCyclic(id, running, leftTime);
}

// The block holds an absolute time, so the time left is added to the current low word, modulo
// 2^32. At time 100, a left time of -5 stores 95, an activation already past.
void KernelImage::WriteCyclic(uint32_t id, bool running, int32_t leftTime) {
    const Object& object = objects_.at(id);
    memory_.WriteU32(object.control + kCycCtrlNextTime, TimeLow() + static_cast<uint32_t>(leftTime));
    // Both links name the handler itself, which makes it a ring of one.
    WriteId(object.control + kCycCtrlLinks, id);
    WriteId(object.control + kCycCtrlLinks + config_.idSize, id);
    memory_.WriteU8(object.control + kCycCtrlLinks + 2 * config_.idSize, running ? kCycRunning : 0);
}

// Gives the absolute time that WriteCyclic stored, not the time left.
uint32_t KernelImage::NextActivation(uint32_t cyclicId) const {
    return memory_.ReadU32(ObjectOf(cyclicId, kAttrCyclic).control + kCycCtrlNextTime);
}

bool KernelImage::CyclicRunning(uint32_t cyclicId) const {
    uint32_t status = ObjectOf(cyclicId, kAttrCyclic).control + kCycCtrlLinks + 2 * config_.idSize;
    return (memory_.ReadLe(status, 1) & kCycRunning) != 0;
}
