"""Calling conventions of a 32-bit driver DLL, read from its code (objdump, symbol table needed).

usage: vtable_conventions.py DRIVER-DLL

- The driver object's vtable (IASIO) and the class factory's (IClassFactory): each slot holds the
  method of that slot; the IUnknown and IClassFactory slots are stdcall (the compiler's "@bytes"
  decoration, `this` counted on the stack); the ASIO slots are thiscall: undecorated, and every
  return of the method removes exactly its stack arguments, `this` not among them (ECX).
- Stack alignment: a host built by another compiler may call with a 4-byte aligned stack. No
  function of the DLL may touch SSE registers (whose memory operands want 16-byte alignment)
  unless it realigns its stack itself.
Prints one line per finding; exit status 0 when everything holds.
"""
import bisect
import re
import subprocess
import sys

# (method, stdcall, bytes of stack arguments excluding `this`), in slot order.
IASIO_SLOTS = [
    ("QueryInterface", True, 8), ("AddRef", True, 0), ("Release", True, 0), ("init", False, 4),
    ("getDriverName", False, 4), ("getDriverVersion", False, 0), ("getErrorMessage", False, 4),
    ("start", False, 0), ("stop", False, 0), ("getChannels", False, 8), ("getLatencies", False, 8),
    ("getBufferSize", False, 16), ("canSampleRate", False, 8), ("getSampleRate", False, 4),
    ("setSampleRate", False, 8), ("getClockSources", False, 8), ("setClockSource", False, 4),
    ("getSamplePosition", False, 8), ("getChannelInfo", False, 4), ("createBuffers", False, 16),
    ("disposeBuffers", False, 0), ("controlPanel", False, 0), ("future", False, 8),
    ("outputReady", False, 0),
]
FACTORY_SLOTS = [
    ("QueryInterface", True, 8), ("AddRef", True, 0), ("Release", True, 0),
    ("CreateInstance", True, 12), ("LockServer", True, 4),
]
VTABLES = [("CAsioSample", IASIO_SLOTS), ("CAsioClsFactory", FACTORY_SLOTS)]


def objdump(*arguments):
    return subprocess.run(["objdump", *arguments], capture_output=True, text=True, check=True).stdout


def load_symbols(dll):
    """Section start addresses by 1-based index, and symbol addresses by name."""
    sections = {}
    for line in objdump("-h", dll).splitlines():
        m = re.match(r"\s*(\d+)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            sections[int(m.group(1)) + 1] = int(m.group(3), 16)
    symbols = {}
    for line in objdump("-t", dll).splitlines():
        m = re.match(r"\[\s*\d+\]\(sec\s+(\d+)\).*\(nx \d\) 0x([0-9a-f]+) (\S+)$", line)
        if m and int(m.group(1)) in sections:
            symbols.setdefault(m.group(3), sections[int(m.group(1))] + int(m.group(2), 16))
    return symbols


def read_words(dll, address, count):
    dump = objdump("-s", "-j", ".rdata", "--start-address=%d" % address,
                   "--stop-address=%d" % (address + 4 * count), dll)
    words = []
    for line in dump.splitlines():
        m = re.match(r"\s*[0-9a-f]{8} ((?:[0-9a-f]{8} ?){1,4})", line)
        if m:
            words += [int.from_bytes(bytes.fromhex(w), "little") for w in m.group(1).split()]
    return words[:count]


def method_of(symbol, cls):
    """Method name and stdcall decoration ("" when none) of a mangled member function symbol."""
    m = re.match(r"__ZN%d%s(\d+)" % (len(cls), cls), symbol)
    if not m:
        return None, ""
    start = m.end()
    name = symbol[start:start + int(m.group(1))]
    decoration = re.search(r"@(\d+)$", symbol)
    return name, decoration.group(1) if decoration else ""


def check_vtable(dll, symbols, starts, names_at, cls, slots):
    problems = []
    vtable = symbols.get("__ZTV%d%s" % (len(cls), cls))
    if vtable is None:
        return ["%s: no vtable symbol" % cls]
    # The vtable symbol starts with the offset to the top and the type information.
    for index, (address, (method, stdcall, argument_bytes)) in enumerate(
            zip(read_words(dll, vtable + 8, len(slots)), slots)):
        found = [method_of(n, cls) for n in names_at.get(address, [])]
        found = [f for f in found if f[0] is not None]
        if not found or found[0][0] != method:
            problems.append("%s slot %d: %s, expected %s" % (cls, index, found, method))
            continue
        decoration = found[0][1]
        end = starts[bisect.bisect_right(starts, address)]
        code = objdump("-d", "--no-show-raw-insn", "--start-address=%d" % address,
                       "--stop-address=%d" % end, dll)
        pops = [int(p, 16) if p else 0 for p in re.findall(r"\tret\s*(?:\$0x([0-9a-f]+))?", code)]
        if stdcall:
            ok = decoration == str(argument_bytes + 4) and all(p == argument_bytes + 4 for p in pops)
            kind = "stdcall, %d bytes with this" % (argument_bytes + 4)
        else:
            ok = decoration == "" and pops and all(p == argument_bytes for p in pops)
            kind = "thiscall, %d bytes" % argument_bytes
        print("%s slot %2d %-18s %-28s decoration '%s', returns pop %s  %s" % (
            cls, index, method, kind, decoration, pops or "(tail call only)", "ok" if ok else "WRONG"))
        if not ok:
            problems.append("%s slot %d %s is not %s" % (cls, index, method, kind))
    return problems


def check_alignment(dll):
    problems = []
    function, uses_sse, realigns, sse_functions = None, False, False, 0
    def finish():
        nonlocal sse_functions
        if function and uses_sse:
            sse_functions += 1
            if not realigns:
                problems.append("%s uses SSE registers without realigning its stack" % function)
    for line in objdump("-d", "--no-show-raw-insn", "-j", ".text", dll).splitlines():
        m = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if m:
            finish()
            function, uses_sse, realigns = m.group(1), False, False
        elif "%xmm" in line:
            uses_sse = True
        else:
            mask = re.search(r"\tand\s+\$0x([0-9a-f]+),%esp", line)
            # and $-2^k,%esp with 2^k >= 16: the function aligns its own frame.
            if mask and 16 <= (-int(mask.group(1), 16)) & 0xFFFFFFFF <= 4096:
                realigns = True
    finish()
    print("stack alignment: %d functions use SSE registers, %d of them without realigning" % (
        sse_functions, len(problems)))
    return problems


def main():
    dll = sys.argv[1]
    symbols = load_symbols(dll)
    if not symbols:
        print("%s has no symbol table" % dll)
        return 1
    starts = sorted(set(symbols.values()))
    names_at = {}
    for name, address in symbols.items():
        names_at.setdefault(address, []).append(name)
    problems = []
    for cls, slots in VTABLES:
        problems += check_vtable(dll, symbols, starts, names_at, cls, slots)
    problems += check_alignment(dll)
    for problem in problems:
        print("vtable_conventions: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
