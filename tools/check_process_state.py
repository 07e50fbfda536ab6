#!/usr/bin/env python3
"""Lists the mutable process-wide state of the program's own code: every object
that a build of src/ placed in a writable section for the life of the process
(.data, .bss, thread-local storage), read from the object files with nm.

A constant with a dynamic initialiser lands in .bss too: it passes when its
definition in the source says const or constexpr. A process-wide facility that
truly is one is named in tools/process_state_allowed.txt with its reason.

Usage: check_process_state.py BUILD_DIR... [--allowed FILE] [--root SOURCE_ROOT]
Prints each object found and ends with "N passed, N failed" (one check per
build folder); exits 1 when any build holds state that is not allowed.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent  # the sources the objects were built from (--root)
WRITABLE = re.compile(r"^\.(bss|tbss|tdata|tls|data)(\$|\.|$)")
READ_ONLY_AFTER_RELOCATION = re.compile(r"^\.data\.rel\.ro")
# What the compiler and the runtime add of their own.
GENERATED = re.compile(r"^(DW\.ref\.|guard variable for |__emutls_t\.|__tls_guard|std::__ioinit|\.|_ZGV|__odr_asan|__asan|__ubsan|__sancov)")


def source_of(obj: Path) -> Path | None:
    text = str(obj)
    match = re.search(r"\.dir/(src/.*)\.(o|obj)$", text)
    return ROOT / match.group(1) if match else None


def objects(build: Path):
    for obj in sorted(build.glob("CMakeFiles/*.dir/src/**/*")):
        if obj.suffix in (".o", ".obj") and obj.is_file():
            yield obj


def is_pe(obj: Path) -> bool:
    with open(obj, "rb") as f:
        head = f.read(2)
    return head in (b"\x64\x86", b"\x4c\x01")  # COFF machine x86-64, i386


def writable_symbols(obj: Path):
    tool = "x86_64-w64-mingw32-nm" if is_pe(obj) else "nm"
    out = subprocess.run([tool, "-C", "-f", "sysv", "--defined-only", str(obj)],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7:
            continue
        name, section = fields[0], fields[6]
        if not WRITABLE.match(section) or READ_ONLY_AFTER_RELOCATION.match(section):
            continue
        thread_local = section.startswith((".tbss", ".tdata", ".tls")) or name.startswith("__emutls_v.")
        name = name.removeprefix("__emutls_v.")
        if GENERATED.match(name):
            continue
        yield name, section, thread_local


def variable_name(symbol: str) -> str:
    # "fw::(anonymous namespace)::g_where", "fw::Write(int)::writing", "__emutls_v._ZN..." demangled
    return re.split(r"::|\)::", symbol)[-1].strip()


def declared_constant(source: Path, name: str) -> bool:
    try:
        text = source.read_text(errors="replace")
    except OSError:
        return False
    # A definition that starts a statement, says const or constexpr, and names it: "const T name = ...".
    pattern = re.compile(r"(^|[;{}])\s*((static|inline|thread_local)\s+)*(const|constexpr)\b[^;{}()=]*\b" +
                         re.escape(name) + r"\s*(=|\{|;|\[|\()", re.M)
    thread_local = re.compile(r"\bthread_local\b[^;]*\b" + re.escape(name) + r"\b")
    return bool(pattern.search(text)) and not thread_local.search(text)


def allowed_entries(path: Path):
    entries = set()
    if path.is_file():
        for line in path.read_text().splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                file, name = line.split()
                entries.add((file, name))
    return entries


def main(argv):
    global ROOT
    allowed_file = ROOT / "tools" / "process_state_allowed.txt"
    builds = []
    args = iter(argv)
    for arg in args:
        if arg == "--allowed":
            allowed_file = Path(next(args))
        elif arg == "--root":
            ROOT = Path(next(args)).resolve()
        else:
            builds.append(Path(arg))
    allowed = allowed_entries(allowed_file)
    passed = failed = 0
    for build in builds:
        found = []
        count = 0
        for obj in objects(build):
            count += 1
            source = source_of(obj)
            if source is None:
                continue
            relative = source.relative_to(ROOT).as_posix() if source.is_relative_to(ROOT) else str(source)
            for symbol, section, thread_local in writable_symbols(obj):
                name = variable_name(symbol)
                if (relative, name) in allowed:
                    continue
                if not thread_local and declared_constant(source, name):
                    continue
                kind = "thread_local" if thread_local else "static"
                found.append(f"{relative}: {kind} {symbol} ({section})")
        if count == 0:
            print(f"FAIL {build}: no object files of src/ found")
            failed += 1
        elif found:
            print(f"FAIL {build}: mutable process-wide state in {len(found)} place(s):")
            for line in sorted(set(found)):
                print(f"     {line}")
            failed += 1
        else:
            print(f"ok   {build}: {count} object files, no mutable process-wide state but what is allowed")
            passed += 1
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
