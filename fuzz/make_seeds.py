#!/usr/bin/env python3
"""Writes the seed corpus of both fuzz harnesses (fuzz/corpus/<harness>/).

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


def record_seeds():
    return {"tcb-members": records_seed(False), "tcb-members-looping": records_seed(True)}


def write(harness, seeds):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name, seed in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(seed.data())


if __name__ == "__main__":
    write("target_fuzzer", target_seeds())
    write("records_fuzzer", record_seeds())
