#!/usr/bin/env python3
"""Runs clang-tidy over the given sources, skipping files already found clean.

A file is clean for a key made of everything its analysis depends on: the clang-tidy
version, .clang-tidy and the prelude, the flags it is checked with, and its source as
the compiler's preprocessor sees it (every header it includes, expanded). An unchanged
file is therefore not analysed again on the same machine, while a change to any header
it includes, to a flag or to the checks analyses it afresh. Only clean results are kept:
a file with findings is analysed on every run until it is fixed.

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


def expand_unity(entries):
    """Per-file entries for the files that a unity build compiles in batches: such a
    batch file includes its sources by absolute path, and each of them is checked with
    the batch's own command."""
    out = []
    for entry in entries:
        unity = entry["file"]
        if "/Unity/unity_" not in unity:
            out.append(entry)
            continue
        path = os.path.join(entry["directory"], unity)
        with open(path, encoding="utf-8") as f:
            sources = re.findall(r'^#include "([^"]+)"', f.read(), re.MULTILINE)
        for source in sources:
            single = dict(entry, file=source)
            if "command" in single:
                single["command"] = single["command"].replace(unity, source)
            else:
                single["arguments"] = [source if a == unity else a for a in single["arguments"]]
            out.append(single)
    return out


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
        listed = expand_unity(json.load(f))
    with open(database, "w", encoding="utf-8") as f:
        json.dump(listed, f, indent=1)  # clang-tidy reads the same per-file commands
    entries = {os.path.abspath(os.path.join(e["directory"], e["file"])): e for e in listed}
    version = subprocess.run([TIDY, "--version"], stdout=subprocess.PIPE, check=True).stdout
    common = version
    for path in (".clang-tidy", prelude):
        with open(path, "rb") as f:
            common += f.read()

    tidy_args = ["--quiet", "-p", db_dir, "--extra-arg=-include", f"--extra-arg={prelude}",
                 "--extra-arg=-Wno-unknown-warning-option"]

    def check(path):
        entry = entries.get(path)
        key = key_of(entry, common, root) if entry else None
        mark = os.path.join(cache_dir, key) if key else None
        if mark and os.path.exists(mark):
            return path, True, ""
        result = subprocess.run([TIDY, *tidy_args, path], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, check=False)
        clean = result.returncode == 0 and "warning:" not in result.stdout and "error:" not in result.stdout
        if clean and mark:
            with open(mark, "w", encoding="utf-8") as f:
                f.write(path + "\n")
        return path, False, "" if clean else result.stdout

    findings = 0
    cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, hit, output in pool.map(check, files):
            cached += hit
            if output:
                findings += 1
                sys.stdout.write(output)
    print(f"check: clang-tidy analysed {len(files) - cached} of {len(files)} files "
          f"({cached} unchanged since a clean run)")
    if findings:
        print(f"check: clang-tidy found problems in {findings} files", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
