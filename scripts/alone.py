#!/usr/bin/env python3
"""Checks that every source and test file compiles on its own.

The build compiles most files inside unity batches, and the desktop libraries over a
precompiled header: a file there may use a name that only an earlier file of its batch,
or the precompiled header, declares, and a plain configuration (which compiles the
desktop tests file by file) then fails on it. This compiles each such file alone, with
its target's flags and without the precompiled header, front end only (-fsyntax-only).
A file the build already compiles alone is not compiled again.

A file found to compile alone is not compiled again on this machine while nothing it
reads changes: its result is kept under a key made of the compiler's version, the
file's flags and its source, with the list of every file the compile read (from the
compiler's dependency output) and the digest of each. A later run compiles the file
again when any of those differ: an edit to a header it includes, a changed flag, a new
compiler. The checkout's and the build's own folders are left out of the keys, so a
fresh clone in another folder (as CI makes) finds the results of an earlier one. Only
clean results are kept: a file that fails is compiled on every run until it is fixed.

Usage (from the checkout's root): alone.py BUILD_DIR CACHE_DIR
Prints the compiler's errors for each file that compiles only inside a batch and exits 1
when there is one.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# Flags of the build's command that name its output, or the precompiled header.
SKIP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
SKIP_ALONE = {"-c", "-MD", "-MMD", "-Winvalid-pch"}


def is_precompiled(path):
    return os.path.basename(path).startswith("cmake_pch.")


def alone_command(entry, source):
    """The entry's command turned into one that parses `source` alone."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    target = os.path.join(entry["directory"], entry["file"])
    out = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in SKIP_WITH_VALUE:
            i += 2
            continue
        if arg == "-include" and i + 1 < len(args) and is_precompiled(args[i + 1]):
            i += 2
            continue
        if arg in SKIP_ALONE or arg.startswith("-fdiagnostics-color"):
            i += 1
            continue
        out.append(source if os.path.join(entry["directory"], arg) == target else arg)
        i += 1
    return out + ["-fsyntax-only", "-fdiagnostics-color=never"]


# A batch file's line that includes one of its sources.
BATCH_SOURCE = re.compile(r'^#include "(/[^"]+\.(?:cpp|cc|c))"', re.MULTILINE)


def batch_preamble(text):
    """What a batch file compiles before its first source, comments left out."""
    first = BATCH_SOURCE.search(text)
    head = text[:first.start()] if first else text
    return re.sub(r"/\*.*?\*/|//[^\n]*", "", head, flags=re.DOTALL).strip()


def units_of(entries, root, build):
    """The files to compile alone: every source of a unity batch, and every file the
    build compiles over a precompiled header, when it is in the checkout, not made by
    the build and not compiled as alone by the build already (by itself, or first in a
    batch that starts with nothing else)."""
    units = []
    built_alone = set()
    for entry in entries:
        path = os.path.abspath(os.path.join(entry["directory"], entry["file"]))
        command = entry.get("command", " ".join(entry.get("arguments", [])))
        precompiled = "cmake_pch." in command
        if "/Unity/unity_" in path:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            sources = [os.path.abspath(source) for source in
                       BATCH_SOURCE.findall(text)]
            if sources and not precompiled and not batch_preamble(text):
                built_alone.add(sources[0])
                sources = sources[1:]
        elif precompiled:
            sources = [path]
        else:
            built_alone.add(path)
            continue
        units.extend((entry, source) for source in sources)
    seen = set()
    kept = []
    for entry, source in units:
        inside = source.startswith(root + os.sep) and not source.startswith(build + os.sep)
        if inside and source not in seen and source not in built_alone:
            seen.add(source)
            kept.append((entry, source))
    return kept


class Digests:
    """File digests, each file read once a run."""

    def __init__(self):
        self.known = {}

    def __call__(self, path):
        if path not in self.known:
            try:
                with open(path, "rb") as f:
                    self.known[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                self.known[path] = "missing"
        return self.known[path]


def depfile_paths(text):
    """The prerequisites of a make-style dependency file."""
    body = text.split(":", 1)[1] if ":" in text else ""
    body = body.replace("\\\n", " ")
    paths = []
    for token in re.split(r"(?<!\\) +", body.strip()):
        token = token.replace("\\ ", " ").strip()
        if token:
            paths.append(token)
    return paths


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    cache_dir = sys.argv[2]
    root = os.getcwd()
    os.makedirs(cache_dir, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        units = units_of(json.load(f), root, build)
    # The desktop's test files take longest: they start first, so that the last ones to
    # end are short.
    units.sort(key=lambda unit: ("/desktop/" not in unit[1], "/tests/" not in unit[1]))
    digest = Digests()
    versions = {}

    def plain(text):
        return text.replace(build, "<build>").replace(root, "<root>")

    def real(text):
        return text.replace("<build>", build).replace("<root>", root)

    def check(unit):
        """(whether a kept result answered, the compiler's errors or None)."""
        entry, source = unit
        command = alone_command(entry, source)
        compiler = command[0]
        if compiler not in versions:
            versions[compiler] = subprocess.run([compiler, "--version"], stdout=subprocess.PIPE,
                                                check=False).stdout.decode(errors="replace")
        key = hashlib.sha256()
        key.update(versions[compiler].encode())
        key.update(plain("\0".join(command)).encode())
        key.update(digest(source).encode())
        mark = os.path.join(cache_dir, key.hexdigest())
        try:
            with open(mark, encoding="utf-8") as f:
                recorded = [line.split("\t") for line in f.read().splitlines()]
            if recorded and all(digest(real(path)) == sha for path, sha in recorded):
                return True, None
        except (OSError, ValueError):
            pass
        with tempfile.NamedTemporaryFile(suffix=".d") as deps:
            result = subprocess.run(command + ["-MD", "-MF", deps.name, "-MT", "alone"], cwd=entry["directory"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
            if result.returncode != 0:
                return False, result.stdout.decode(errors="replace")
            with open(deps.name, encoding="utf-8") as f:
                read = depfile_paths(f.read())
        lines = []
        for path in read:
            path = os.path.normpath(os.path.join(entry["directory"], path))
            lines.append(f"{plain(path)}\t{digest(path)}")
        with open(mark + ".tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(mark + ".tmp", mark)
        return False, None

    failed = []
    compiled = 0
    # As many compiles at once as the processors this process may run on.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)) or 2) as pool:
        for (_, source), (hit, output) in zip(units, pool.map(check, units)):
            compiled += 0 if hit else 1
            if output is not None:
                failed.append(source)
                sys.stdout.write(f"check: {os.path.relpath(source, root)} does not compile on its own:\n{output}\n")
    print(f"check: compiled {compiled} of {len(units)} files on their own "
          f"({len(units) - compiled} unchanged since they did)")
    if failed:
        print(f"check: compiled only beside others in a batch ({len(failed)}): "
              + ", ".join(os.path.relpath(f, root) for f in failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
