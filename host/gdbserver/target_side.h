// The target behind corvane-host's GDB server, as the server's rooms use it:
// where the requests that are not the server's to answer go (its port: the
// target's own GDB server, or a dump that answers as the server of a target
// stopped for good would), the memory the plug-in's views and the tasks'
// saved contexts are read from, whether it runs when asked to, and what the
// server does to it at a stop and at the end.
#pragma once

#include "address_ranges.h"
#include "host_records.h"
#include "read_only_check.h"
#include "rsp_endpoint.h"
#include "target/symbol_table.h"
#include "target/target_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where the server's requests to the target go: packets out, their replies
// (and, while the target runs, its stop) back, the interrupt byte, and the
// acknowledgement mode, as a remote-protocol endpoint has them.
class TargetPort {
public:
    using Got = RspEndpoint::Got;

    virtual ~TargetPort() = default;
    virtual bool Send(const std::string& payload, std::string& error) = 0;
    virtual bool SendInterrupt(std::string& error) = 0;
    // The next packet or interrupt byte that begins by `deadline`, or kNothing.
    virtual bool Receive(int64_t deadline, Got& got, std::string& payload, std::string& error) = 0;
    // The next packet, due by `deadline`: nothing by then is an error.
    virtual bool ReceivePacket(int64_t deadline, std::string& payload, std::string& error) = 0;
    virtual void SetNoAck(bool noAck) = 0;
    virtual bool NoAck() const = 0;
    // When a reply to what was just sent is due.
    virtual int64_t ReplyDeadline() const = 0;
};

class ServedTarget {
public:
    virtual ~ServedTarget() = default;

    virtual TargetPort& Port() = 0;
    // What the plug-in's views and the tasks' saved contexts read.
    virtual TargetServices& Memory() = 0;
    // The most payload a request to the target, or its reply, holds.
    virtual size_t MaxPayload() const = 0;
    // Why the target broke down (a lost connection), or empty.
    virtual std::string Failure() const = 0;
    // The reads of Memory() the target refused since it last stopped (their bytes read as 0).
    virtual unsigned RefusedReads() const = 0;
    // Whether it runs when asked to; a dump stays at its stop.
    virtual bool Runs() const = 0;
    // After a stop or a write of its registers: the stack pointer read anew.
    virtual bool UpdateStackPointer(std::string& error) = 0;
    // From now on the target is left at the end as it was found.
    virtual void LeaveAsFound() = 0;
    // The program it runs (its facts and symbols) and its processor's
    // registers now, for a dump and corvane-host's own views.
    virtual const ProgramFacts& Program() const = 0;
    virtual const SymbolTable* Symbols() const = 0;
    virtual bool ReadStopRegisters(StopRegisters& registers, std::string& error) = 0;

    // A live target's stop cache (stop_cache.h), which a dump has no need of:
    // the registers ('g') as read at this stop, or null where the target
    // answers them; memory read ahead of the readers that will ask for it;
    // and what the target was asked since it was attached.
    virtual const std::string* RegistersAtStop() const { return nullptr; }
    virtual void ReadAhead(const AddressRanges&) {}
    virtual TargetTraffic Traffic() const { return {}; }

    // A live target's check of the program's read-only bytes
    // (read_only_check.h), run first where it is due (`again`: every section
    // compared anew); null where nothing is compared (a dump). And the line
    // that says the target holds other bytes there, while it does.
    virtual const ReadOnlyCheck* CheckedReadOnly(bool /*again*/) { return nullptr; }
    virtual std::string ReadOnlyFinding() const { return {}; }
};
