#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz harnesses (fuzz/corpus/<harness>/).

The named files are written here; the files named by their SHA-1 are inputs
kept from longer fuzzing runs (merged by coverage with -merge=1), so that the
short runs of scripts/test start where those runs ended.

The harnesses read their input with libFuzzer's FuzzedDataProvider: numbers
from the end of the input (the first number read is the last byte, most
significant byte first), strings and byte blocks from the front. Seed is the
encoder of that convention; the operation numbers and tables below follow the
harness sources and must change with them.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the harness reads it

    def range(self, value, low, high, size=4):
        span = high - low
        count = 0
        while count < size and (span >> (8 * count)) > 0:
            count += 1
        x = value - low
        assert 0 <= x <= span
        self.back += x.to_bytes(count, "big") if count else b""
        return self

    def bool(self, value):
        return self.range(1 if value else 0, 0, 255, 1)

    def u8(self, value):
        return self.range(value, 0, 0xFF, 1)

    def u16(self, value):
        return self.range(value, 0, 0xFFFF, 2)

    def u32(self, value):
        return self.range(value, 0, 0xFFFFFFFF, 4)

    def string(self, text):
        self.front += text.replace(b"\\", b"\\\\") + b"\\x"
        return self

    def block(self, data):
        self.front += data
        return self

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


# target_fuzzer ---------------------------------------------------------------
OPS = ["WriteByte", "WriteWord", "SetAttribute", "SetWaitQueueHead", "SetIdMax", "SetTick", "SetVersionPointer",
       "FailExpression", "ClearFailures", "RenameMember", "SetTcbKind", "RemoveSymbol", "LongCodeName",
       "SetBlockWord", "SetConfigWord", "SetTableEntry", "AdvanceTime", "SetRunning", "SetRegister", "Stop",
       "ReRegister", "Close", "Open", "PaneCallback"]
SAMPLE_MAX_ID = 63
INTERESTING = [0, 1, 0x7F, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]
EXPRESSIONS = 12
TCB_MEMBERS = ["rtime", "nid", "pid", "msts", "catr", "wobjid", "cpri", "wup", "act", "ctx"]
RAM_SIZE = 0x20000


def op(seed, name, id_=None, max_id=SAMPLE_MAX_ID):
    seed.range(OPS.index(name), 0, len(OPS) - 1)
    if OPS.index(name) < OPS.index("Stop"):
        seed.range(id_ or 0, 0, max_id + 1)
    return seed


def interesting(seed, value):
    return seed.range(0, 0, 3).range(INTERESTING.index(value), 0, len(INTERESTING) - 1)


def raw_word(seed, value):
    return seed.range(3, 0, 3).u32(value)


def attribute_table_word(seed, offset=0):
    return seed.range(2, 0, 3).range(offset, 0, 16)


def sample(device=0):
    return Seed().bool(True).range(device, 0, 3)


def stop(seed):
    return op(seed, "Stop")


def target_seeds():
    seeds = {}
    seeds["sample"] = stop(stop(sample()))
    seeds["sample-non-cortex-m"] = stop(sample(device=1))
    for value, name in [(0xFFFFFFFF, "id-max-all-ones"), (0xFFFF, "id-max-65535"), (0, "id-max-0")]:
        seeds[name] = stop(interesting(op(sample(), "SetIdMax"), value))
    # _kernel_cnstbl's words: table pointers into unmapped memory or onto the attribute table.
    for offset in (0, 4, 8, 12):
        seeds["config-word-%d-unmapped" % offset] = stop(raw_word(op(sample(), "SetConfigWord").range(offset, 0, 32), 0x50000000))
    seeds["control-block-unmapped"] = stop(raw_word(op(sample(), "SetTableEntry", 3).bool(False), 0xDEAD0000))
    seeds["control-block-on-attribute-table"] = stop(attribute_table_word(op(sample(), "SetTableEntry", 2).bool(False)))
    seeds["wait-queue-beyond-id-max"] = stop(raw_word(op(sample(), "SetWaitQueueHead", 5), 0xFFFF))
    seeds["long-code-name"] = stop(op(sample(), "LongCodeName", 1).range(5000, 1, 5000))
    seeds["tick-zero"] = stop(op(sample(), "SetTick").u16(0))
    seeds["version-pointer-wrong"] = stop(raw_word(op(sample(), "SetVersionPointer").bool(False), 4))
    seeds["tcb-size-fails"] = stop(op(sample(), "FailExpression").range(4, 0, EXPRESSIONS - 1))
    seeds["tcb-kind-scalar"] = stop(op(sample(), "SetTcbKind").bool(False).u8(1))
    seeds["member-case"] = stop(op(sample(), "RenameMember").bool(True).range(3, 0, len(TCB_MEMBERS) - 1))
    seeds["attribute-becomes-task"] = stop(op(op(sample(), "SetAttribute", 60).u8(0x40), "ReRegister"))
    seeds["close-and-callback"] = stop(
        op(op(sample(), "Close").u8(3).bool(True), "PaneCallback").u8(3).bool(False).u32(6).u32(0))
    return seeds


# records_fuzzer --------------------------------------------------------------
NAMES = ["_kernel_cnstbl", "_kernel_systbl", "_kernel_tcb", "_kernel_ver", "_kernel_version",
         "Image$$CSTACK$$ZI$$Limit", "rtime", "nid", "pid", "msts", "catr", "wobjid", "cpri", "wup", "act", "ctx",
         "pri", "run", "systim", "diftim", "atrtbl", "inftbl", "waique", "ctrtbl", "tick", "tskpri_max", "id_max"]
KINDS = [12, 13, 14, 0, 1]
SYMBOL, TYPE, MEMBER, NAME = range(4)


def records_seed(looping):
    """A _kernel_tcb symbol, a kind-12 type over a structure with the ten task
    members, and (when `looping`) a member list whose last `next` points back
    at its first member."""
    members = TCB_MEMBERS
    slots = 3 + len(members)  # symbol, derived type, structure, members
    seed = Seed().range(slots, 1, 48)
    for index in range(slots):
        raw = bytearray(32)
        raw[19:21] = (4 * index).to_bytes(2, "little")  # member offsets
        seed.block(bytes(raw))
    none = slots  # the "null" pick of a pointer
    roles = [SYMBOL, TYPE, TYPE] + [MEMBER] * len(members)
    for role in roles:
        seed.range(role, 0, 3)
    seed.range(1, 0, slots)  # symbol -> derived type
    seed.range(KINDS.index(12), 0, len(KINDS) - 1).range(2, 0, slots).range(none, 0, slots)
    seed.range(KINDS.index(13), 0, len(KINDS) - 1).range(none, 0, slots).range(3, 0, slots)
    for i, member in enumerate(members):
        last = i == len(members) - 1
        nxt = (3 if looping else none) if last else 4 + i
        seed.range(nxt, 0, slots).bool(True).bool(True).range(NAMES.index(member), 0, len(NAMES) - 1)
    for name in NAMES:
        seed.bool(name == "_kernel_tcb")
        if name == "_kernel_tcb":
            seed.range(0, 0, slots)
    seed.block(bytes(64)).u32(0).u32(0).bool(True)
    return seed


def command_hash(seed, text):
    """The records harness's answer to an expression: value and failure."""
    h = seed
    for c in text.encode():
        h = (h * 31 + c) & 0xFFFFFFFF
    return h % 9, (h >> 8) % 7 == 0


def find_size_seed(id_size):
    """A seed under which every size expression of a discovery succeeds and
    the ID width comes out as `id_size`."""
    texts = ["sizeof (_kernel_ver)", "sizeof (_kernel_cnstbl)", "sizeof (_kernel_systbl)"] + [
        "sizeof (_kernel_%s)" % kind for kind in ("tcb", "sem", "flg", "dtq", "mbx", "mpf", "cyc")]
    for seed in range(1, 1 << 20):
        value, failed = command_hash(seed, "sizeof (_kernel_cnstbl.id_max)")
        if value == id_size and not failed and not any(command_hash(seed, t)[1] for t in texts):
            return seed
    raise RuntimeError("no seed")


RAM = 0x20000000
CNSTBL = [("atrtbl", 0), ("inftbl", 4), ("waique", 8), ("ctrtbl", 12), ("tick", 16), ("tskpri_max", 18),
          ("id_max", 20)]
SYSTBL = [("pri", 0), ("run", 2), ("systim", 8), ("diftim", 16)]
TCB = [("rtime", 0), ("nid", 4), ("pid", 6), ("msts", 8), ("catr", 9), ("wobjid", 10), ("cpri", 12), ("wup", 13),
       ("act", 14), ("ctx", 16)]
KIND_OF_ID = {1: 0x40, 2: 0x40, 3: 0x40, 4: 0x50, 5: 0x30, 6: 0x60, 7: 0x90}


def kernel_memory():
    """RAM with the version pointer, the version record, both kernel tables,
    the per-ID tables and a block for every object."""
    m = bytearray(4096)

    def put(offset, value, width):
        m[offset:offset + width] = value.to_bytes(width, "little")

    put(0x000, RAM + 0x010, 4)  # _kernel_version -> _kernel_ver
    put(0x012, 0x0144, 2)
    put(0x016, 0x0210, 2)
    for name, offset, value in [("atrtbl", 0, RAM + 0x200), ("inftbl", 4, RAM + 0x300), ("waique", 8, RAM + 0x400),
                                ("ctrtbl", 12, RAM + 0x500)]:
        put(0x100 + offset, value, 4)
    put(0x100 + 16, 1, 2)  # tick
    put(0x100 + 18, 8, 2)  # tskpri_max
    put(0x100 + 20, 7, 2)  # id_max
    put(0x180 + 2, 2, 2)  # run
    put(0x180 + 8 + 4, 123456, 4)  # systim, lower word
    for object_id, kind in KIND_OF_ID.items():
        m[0x200 + object_id] = kind
        put(0x300 + 4 * object_id, RAM + 0x600 + 0x20 * object_id, 4)
        put(0x500 + 4 * object_id, RAM + 0x800 + 0x40 * object_id, 4)
        put(0x400 + 4 * object_id, object_id, 2)  # no task waits
        info = 0x600 + 0x20 * object_id
        put(info + 4, 0x100 + object_id, 4)  # entry / handler
        put(info + 8, 0x100, 4)  # stack size
        put(info + 12, RAM + 0xA00 + 0x100 * object_id, 4)  # stack
        control = 0x800 + 0x40 * object_id
        put(control + 8, 0x04 if object_id == 3 else 0x02, 1)  # state byte
        put(control + 10, 4 if object_id == 3 else 0, 2)  # waits on the semaphore
        put(control + 16, RAM + 0xA00 + 0x100 * object_id + 0xC0, 4)  # saved stack pointer
    put(0x400 + 4 * 4, 3, 2)  # the semaphore's first waiting task
    return bytes(m)


def whole_kernel_seed():
    """Every record discovery needs, the task table behind a kind-12 type, and
    a memory image in which the version check and the census succeed."""
    slots = []  # (role, raw address or offset, pointers)

    def add(role, number=0, **fields):
        slots.append((role, number, fields))
        return len(slots) - 1

    def structure(members):
        first = len(slots) + 1
        type_slot = add(TYPE, kind=13, base=None, members=first)
        for i, (name, offset) in enumerate(members):
            add(MEMBER, offset, next=first + i + 1 if i + 1 < len(members) else None, name=name)
        return type_slot

    cnstbl = structure(CNSTBL)
    systbl = structure(SYSTBL)
    tcb_struct = structure(TCB)
    tcb_array = add(TYPE, kind=12, base=tcb_struct, members=None)
    symbols = {
        "_kernel_cnstbl": add(SYMBOL, RAM + 0x100, type=cnstbl),
        "_kernel_systbl": add(SYMBOL, RAM + 0x180, type=systbl),
        "_kernel_tcb": add(SYMBOL, RAM + 0x800, type=tcb_array),
        "_kernel_ver": add(SYMBOL, RAM + 0x010, type=None),
        "_kernel_version": add(SYMBOL, RAM + 0x000, type=None),
    }
    count = len(slots)
    none = count
    seed = Seed().range(count, 1, 48)
    for role, number, _ in slots:
        raw = bytearray(32)
        raw[19:23] = number.to_bytes(4, "little")  # a symbol's address, a member's offset
        seed.block(bytes(raw))
    for role, _, _ in slots:
        seed.range(role, 0, 3)
    pick = lambda index: seed.range(none if index is None else index, 0, count)
    for role, _, fields in slots:
        if role == SYMBOL:
            pick(fields["type"])
        elif role == TYPE:
            seed.range(KINDS.index(fields["kind"]), 0, len(KINDS) - 1)
            pick(fields["base"])
            pick(fields["members"])
        else:
            pick(fields["next"])
            seed.bool(True).bool(True).range(NAMES.index(fields["name"]), 0, len(NAMES) - 1)
    for name in NAMES:
        seed.bool(name in symbols)
        if name in symbols:
            pick(symbols[name])
    seed.block(kernel_memory()).u32(RAM).u32(find_size_seed(2)).bool(True)
    return seed


def record_seeds():
    return {"tcb-members": records_seed(False), "tcb-members-looping": records_seed(True),
            "whole-kernel": whole_kernel_seed()}


class Raw:
    """A seed that is its bytes (gdb_reply_fuzzer reads no numbers)."""

    def __init__(self, data):
        self._data = data

    def data(self):
        return self._data


def frame(payload):
    return b"$" + payload + b"#" + b"%02x" % (sum(payload) % 256)


def gdb_reply_seed(chunk, features=b"PacketSize=1000", register=b"78563412", greeting=b"", extra=b"+"):
    """What a server sends through gdb_reply_fuzzer's session (attach, a small
    read, the stack pointer, a run ended by the interrupt, a large read in
    three packets, the stack pointer, a run that stops by itself, detach);
    `extra` comes before every reply: the '+' that is due, or more. An empty
    `register` answers 'p' as QEMU does, and then 'g' answers."""
    def reply(payload):
        return extra + frame(payload)

    def memory(length):
        return reply(b"00" * length)

    registers = b"00000000" * 13 + b"30000020" + b"00000000" * 3
    answers = [greeting, reply(features)]
    if b"QStartNoAckMode+" in features:
        answers.append(reply(b"OK"))
        extra = b""
    answers += [reply(b"S05"), reply(b"vCont;c;C;s;S"), memory(64)]
    answers += [reply(register)] if register else [reply(b""), reply(registers)]
    answers += [extra + frame(b"T02thread:01;"), memory(2046), memory(2046), memory(908)]
    answers += [reply(register if register else registers)]
    answers += [extra + frame(b"O48690a") + frame(b"T05swbreak:;"), reply(b"OK")]
    return Raw(bytes([chunk - 1]) + b"".join(answers))


def gdb_reply_seeds():
    return {"healthy": gdb_reply_seed(256),
            "byte-by-byte": gdb_reply_seed(1),
            "running-at-attach": gdb_reply_seed(64, greeting=frame(b"T02thread:p01.01;")),
            "no-ack-mode": gdb_reply_seed(256, features=b"PacketSize=1000;QStartNoAckMode+"),
            "acks-twice": gdb_reply_seed(256, extra=b"++"),
            "no-acks": gdb_reply_seed(256, extra=b""),
            "console-output": gdb_reply_seed(256, extra=b"+" + frame(b"O4869")),
            "no-single-register": gdb_reply_seed(256, register=b"")}


# gdbserver_session_fuzzer -----------------------------------------------------
NO_ACK, NO_DESCRIPTION, BLANK = 0x01, 0x02, 0x04


def session_seed(flags, packets, rules=()):
    """A flags byte, the debugger's packets a line each ('!' and raw bytes),
    and after a NUL the board's rules: a request prefix and its replies,
    TAB-separated."""
    script = b"\n".join(b"\t".join(rule) for rule in rules)
    return Raw(bytes([flags]) + b"\n".join(packets) + (b"\0" + script if rules else b""))


def monitor(command):
    return b"qRcmd," + command.encode().hex().encode()


def session_seeds():
    core = (b"l<target><xi:include href=\"core.xml\"/></target>")
    registers = b"".join(b"<reg name=\"r%d\" bitsize=\"32\"/>" % r for r in range(16))
    return {
        "threads": session_seed(0, [b"qSupported:swbreak+;xmlRegisters=arm", b"qfThreadInfo", b"qsThreadInfo",
                                    b"qC", b"qThreadExtraInfo,3", b"T3", b"Tffff", b"Hc3", b"?"]),
        "registers": session_seed(0, [b"qSupported:swbreak+", b"Hg3", b"g", b"pd", b"p7d", b"P0=01000000",
                                      b"Hg2", b"g", b"Pd=00100020", b"Hg4", b"g", b"Hg0", b"pf"]),
        "registers-legacy": session_seed(NO_DESCRIPTION, [b"qSupported", b"Hg1", b"g", b"p19"]),
        "monitor": session_seed(0, [monitor("corvane"), monitor("corvane Tasks"), monitor(" CORVANE memory pool"),
                                    monitor("corvane nonsense"), monitor("reset halt"), b"qRcmd,zz"]),
        "run": session_seed(0, [b"vCont;s:3;c", b"M20000000,4:01020304", b"c", b"qC", b"!\x03", b"qC", b"D"]),
        "before-the-kernel": session_seed(BLANK, [b"qfThreadInfo", b"qC", b"Hg1", b"g", b"?", b"vCont;s:1", b"k"]),
        "no-ack": session_seed(NO_ACK, [b"qSupported:swbreak+", b"QStartNoAckMode", b"qC", b"vKill;1"]),
        "ctrl-c": session_seed(0x30, [b"qSupported", b"c"]),  # Ctrl-C while the target runs
        "broken-framing": session_seed(0, [b"qC", b"!$qC$qC#00"]),
        "hostile-target": session_seed(0, [b"qSupported:xmlRegisters=arm", b"Hg3", b"g", b"?", b"c"],
                                       [(b"qXfer:features:read:target.xml", core),
                                        (b"qXfer:features:read:core.xml", b"l" + registers),
                                        (b"?", b"T05thread:p1.2;"),
                                        (b"c", b"O6869", b"X09")]),
        "garbage-from-target": session_seed(0, [b"qC", b"m0,4", b"vCont;s"],
                                            [(b"m", b"zz"), (b"vCont;s", b"OK")]),
        # Every piece of the description promises more and adds nothing.
        "description-without-progress": session_seed(0, [b"qSupported:xmlRegisters=arm", b"Hg3", b"g"],
                                                     [(b"qXfer:features:read", b"m")]),
    }


def write(harness, seeds):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name, seed in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(seed.data())


if __name__ == "__main__":
    write("target_fuzzer", target_seeds())
    write("records_fuzzer", record_seeds())
    write("gdb_reply_fuzzer", gdb_reply_seeds())
    write("gdbserver_session_fuzzer", session_seeds())
