#!/usr/bin/env python3
"""Runs clang-tidy over the given sources, skipping files already found clean.

Files a unity build compiles together are analysed together, through their batch file.
A file or batch is clean for a key made of everything its analysis depends on: the
clang-tidy version, .clang-tidy and the prelude, the flags it is checked with, and its
source as the compiler's preprocessor sees it (every header it includes, expanded). An
unchanged file or batch is therefore not analysed again on the same machine, while a
change to any header it includes, to a flag or to the checks analyses it afresh. Only
clean results are kept: a file with findings is analysed on every run until it is fixed.

Usage (from the checkout's root): tidy.py COMPILE_COMMANDS_DIR CACHE_DIR PRELUDE FILE...
Prints clang-tidy's findings and exits 1 when there are any.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

TIDY = "clang-tidy-16"


def preprocess_command(entry):
    """The entry's compiler command turned into one that writes the preprocessed source
    to standard output."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg.startswith("-fdiagnostics-color"):
            continue
        out.append(arg)
    return out + ["-E", "-P"]


# A batch file includes its sources by absolute path; diagnostics in those sources count
# as diagnostics in headers, so the batch's analysis widens the header filter to them.
# The batch's own #include lines would each be reported as a suspicious .cpp include.
BATCH_ARGS = ["--header-filter=^.*/(core|library|clipboard)/.*\\.(h|cpp)$",
              "--checks=-bugprone-suspicious-include"]


def units_of(entries):
    """What clang-tidy analyses: a file compiled on its own is one unit; the files a unity
    build compiles in one batch are one unit, analysed once through the batch file with
    the batch's own command. Parsing the standard library, JSON and the project's headers
    is most of an analysis, so a batch of eight costs about what one file does."""
    units = []
    for entry in entries:
        unity = os.path.join(entry["directory"], entry["file"])
        if "/Unity/unity_" not in unity:
            units.append((entry, [os.path.abspath(unity)]))
            continue
        with open(unity, encoding="utf-8") as f:
            sources = re.findall(r'^#include "([^"]+)"', f.read(), re.MULTILINE)
        units.append((entry, [os.path.abspath(source) for source in sources]))
    return units


def key_of(entry, common, root):
    """The file's key, with the checkout's own path left out, so that a fresh clone in
    another folder (as CI makes) finds the results of an earlier one."""
    digest = hashlib.sha256(common)
    # The flags without the object file's name, which moves with a unity batch's number.
    command = preprocess_command(entry)
    digest.update(" ".join(command).replace(root, "<root>").encode())
    result = subprocess.run(command, cwd=entry["directory"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if result.returncode != 0:
        return None  # analyse it: clang-tidy will say what is wrong
    digest.update(result.stdout.replace(root.encode(), b"<root>"))
    return digest.hexdigest()


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    db_dir, cache_dir, prelude = sys.argv[1:4]
    files = [os.path.abspath(f) for f in sys.argv[4:]]
    root = os.getcwd()
    os.makedirs(cache_dir, exist_ok=True)
    database = os.path.join(db_dir, "compile_commands.json")
    with open(database, encoding="utf-8") as f:
        units = units_of(json.load(f))
    wanted = set(files)
    chosen = [(entry, sources) for entry, sources in units if wanted.intersection(sources)]
    covered = {source for _, sources in chosen for source in sources}
    # A file without a compile command is analysed alone: clang-tidy says what it lacks.
    chosen += [(None, [path]) for path in files if path not in covered]
    version = subprocess.run([TIDY, "--version"], stdout=subprocess.PIPE, check=True).stdout
    common = version
    for path in (".clang-tidy", prelude):
        with open(path, "rb") as f:
            common += f.read()

    tidy_args = ["--quiet", "-p", db_dir, "--extra-arg=-include", f"--extra-arg={prelude}",
                 "--extra-arg=-Wno-unknown-warning-option"]

    def check(unit):
        entry, sources = unit
        key = key_of(entry, common, root) if entry else None
        mark = os.path.join(cache_dir, key) if key else None
        if mark and os.path.exists(mark):
            return len(sources), True, ""
        if entry and "/Unity/unity_" in entry["file"]:
            target = os.path.join(entry["directory"], entry["file"])
            extra = BATCH_ARGS
        else:
            target, extra = sources[0], []
        result = subprocess.run([TIDY, *tidy_args, *extra, target], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, check=False)
        clean = result.returncode == 0 and "warning:" not in result.stdout and "error:" not in result.stdout
        if clean and mark:
            with open(mark, "w", encoding="utf-8") as f:
                f.write("\n".join(sources) + "\n")
        return len(sources), False, "" if clean else result.stdout

    findings = 0
    analysed = 0
    total = 0
    # As many analyses at once as the processors this process may run on (a run pinned to
    # two cores gets two, not one a core of the machine, each holding its own AST).
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)) or 2) as pool:
        for count, hit, output in pool.map(check, chosen):
            total += count
            analysed += 0 if hit else count
            if output:
                findings += 1
                sys.stdout.write(output)
    print(f"check: clang-tidy analysed {analysed} of {total} files "
          f"({total - analysed} unchanged since a clean run)")
    if findings:
        print(f"check: clang-tidy found problems in {findings} analyses", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
