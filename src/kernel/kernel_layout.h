// What discovery learns about the target kernel: ID width, census counts,
// member offsets (each named after the debug-info member it came from), fixed
// block offsets, table addresses, tick, highest ID and the version record.
// Fields in discovery's order.
#pragma once

#include <cstdint>

// Members of _kernel_cnstbl, in lookup order.
enum CnstblMember {
    kCnsAtrtbl,
    kCnsInftbl,
    kCnsWaique,
    kCnsCtrtbl,
    kCnsTick,
    kCnsTskpriMax,
    kCnsIdMax,
    kCnsCount
};
// Members of _kernel_systbl, in lookup order.
enum SystblMember { kSysPri, kSysRun, kSysSystim, kSysDiftim, kSysCount };
// Members of _kernel_tcb, in lookup order.
enum TcbMember {
    kTcbRtime,
    kTcbNid,
    kTcbPid,
    kTcbMsts,
    kTcbCatr,
    kTcbWobjid,
    kTcbCpri,
    kTcbWup,
    kTcbAct,
    kTcbCtx,
    kTcbCount
};

constexpr uint32_t kKernelVerSize = 16;

// A kind's table of control blocks, as its symbol and its size expression
// declare it: the symbol's address and the low 16 bits of the size. Both stay
// 0 for a kind without objects, and with the per-field reader.
struct KindTable {
    uint32_t address = 0;
    uint16_t size = 0;
};

struct KernelLayout {
    uint16_t idSize = 0;             // sizeof (_kernel_cnstbl.id_max)
    uint16_t relTimeSize = 0;        // read width of rtime and of a cyclic handler's left time
    uint16_t flgPtnSize = 0;         // read width of an event flag pattern
    uint16_t waitQueueEntrySize = 0; // 2 * idSize

    uint16_t cycCount = 0;
    uint16_t tskCount = 0;
    uint16_t semCount = 0;
    uint16_t flgCount = 0;
    uint16_t dtqCount = 0;
    uint16_t mbxCount = 0;
    uint16_t mpfCount = 0;

    uint16_t sysTimeHighOffset = 0; // upper word of a 64-bit time
    uint16_t sysTimeLowOffset = 0;  // lower word of a 64-bit time
    uint16_t cnstblOffsets[kCnsCount] = {};
    uint16_t systblOffsets[kSysCount] = {};
    uint16_t waitQueueFirstOffset = 0;
    uint16_t tskInfoEntryOffset = 0;
    uint16_t tskInfoStackSizeOffset = 0;
    uint16_t tskInfoStackOffset = 0;
    uint16_t tcbOffsets[kTcbCount] = {};
    uint16_t semInfoInitCountOffset = 0;
    uint16_t semInfoMaxCountOffset = 0;
    uint16_t semCtrlCountOffset = 0;
    uint16_t flgInfoInitPatternOffset = 0;
    uint16_t flgCtrlPatternOffset = 0;
    uint16_t dtqInfoTotalCountOffset = 0;
    uint16_t dtqInfoBaseOffset = 0;
    uint16_t dtqCtrlQueueCountOffset = 0;
    uint16_t mbxCtrlNextMessageOffset = 0;
    uint16_t mpfInfoTotalBlocksOffset = 0;
    uint16_t mpfInfoBlockSizeOffset = 0;
    uint16_t mpfInfoBaseOffset = 0;
    uint16_t mpfCtrlFreeBlocksOffset = 0;
    uint16_t cycInfoHandlerOffset = 0;
    uint16_t cycCtrlLeftTimeOffset = 0;
    uint16_t cycCtrlStatusOffset = 0;

    uint8_t kernelVer[kKernelVerSize] = {}; // copy of _kernel_ver

    uint32_t cnstblAddr = 0;
    uint32_t systblAddr = 0;
    uint32_t systimAddr = 0;
    uint32_t diftimAddr = 0;
    uint32_t atrtblAddr = 0;
    uint32_t inftblAddr = 0;
    uint32_t ctrtblAddr = 0;
    uint32_t waiqueAddr = 0;
    uint32_t stackLimitAddr = 0; // "Image$$CSTACK$$ZI$$Limit", or 0
    uint32_t tick = 0;           // tick length in ms; never 0 once discovered
    uint32_t idMax = 0;          // highest object ID

    // The kinds' control-block tables (_kernel_cyc, _kernel_tcb, ...), found by
    // the census; the bulk reader fetches each as one region.
    KindTable cycTable;
    KindTable tskTable;
    KindTable semTable;
    KindTable flgTable;
    KindTable dtqTable;
    KindTable mbxTable;
    KindTable mpfTable;
};

// Fields of the version record.
constexpr uint32_t kKernelVerProductIdOffset = 2;
constexpr uint32_t kKernelVerSpecificationOffset = 4;
constexpr uint32_t kKernelVerVersionOffset = 6;
