#!/usr/bin/env python3
"""Checks the include layers of desktop/: which floor a file is on and what it may include.

The floors, lowest first: the shell and vips (foundations), records, platform interfaces,
platform backends, ports, services, features, app (the composition root). ALLOWED below
lists the floors each floor's files may include; in addition:
  R1 desktop/platform/platform.h, which names every kind, is included only by the platform
     floors and app/.
  R2 a feature never includes another feature; cross-feature calls go through ports.
  R3 a feature's non-x11/ file includes its own x11/ header only when that header carries
     no toolkit header, directly or through the desktop headers it includes.
  R4 toolkit headers (X11, GTK, Cairo, PulseAudio, AT-SPI ...) appear only in platform
     backends, shell backends and a feature's x11/ view.
  R5 core/, library/ and clipboard/ include nothing of desktop/.
  R6 the graph of desktop/'s top folders (folder -> folders it includes) has no cycle.
  R7 a class in a header of desktop/platform/ declares at most 30 virtual operations.
  R8 a backend class in a header of desktop/platform/linux/ implements one kind (it derives
     from one of the kind interfaces of desktop/platform/) with at most 30 operations.
Files under a tests/ folder, and desktop/cmake/ (build-time tools), are not checked.

Usage: layers.py ROOT [--report | --graph | --edges]
Prints one line per violation and a summary, and exits 1 on any violation; --report
prints the same and exits 0. --graph prints the folder graph's summary and each cycle;
--edges also every folder edge with the files that make it.
"""

import collections
import os
import re
import sys

SERVICES = ["dispatch", "files", "windows", "library_service", "library_search", "bookmark",
            "dictation", "ducking", "apple_intelligence", "image_labels", "feedback", "updater"]

# Path prefix under desktop/ -> floor; the first match wins, and any other top folder is a
# feature (a file of its x11/ folder is its native view, "feature_view"). None: not checked.
FLOORS = [
    ("window_shell/gtk/", "shell_backend"),
    ("window_shell/headless/", "shell_backend"),
    ("window_shell/", "shell"),
    ("vips/", "vips"),
    ("records/", "records"),
    ("platform/linux/", "backends"),
    ("platform/loader/", "backends"),
    ("platform/", "platform"),
    ("ports/", "ports"),
    *[(name + "/", "service") for name in SERVICES],
    ("app/", "app"),
    ("main.cpp", "app"),
    ("cmake/", None),
]

# Floor -> the floors its files may include (besides core/, library/, clipboard/, the
# standard library and third-party headers). A feature may also include its own folder.
PLATFORM = {"shell", "vips", "records", "platform"}
SERVICE = PLATFORM | {"ports", "service"}
ALLOWED = {
    "shell": {"shell"},
    "shell_backend": {"shell", "shell_backend"},
    "vips": {"vips"},
    "records": {"records"},
    "platform": PLATFORM,
    "backends": PLATFORM | {"shell_backend", "backends"},
    "ports": PLATFORM,
    "service": SERVICE,
    "feature": SERVICE,
    "feature_view": SERVICE | {"shell_backend", "backends"},
}
FEATURE_FLOORS = {"feature", "feature_view"}
TOOLKIT_FLOORS = {"backends", "shell_backend", "feature_view"}
NAMES = {  # floor -> how a line names its files, in the plural
    "shell": "the shell", "shell_backend": "shell backends", "vips": "vips", "records": "records",
    "platform": "platform interfaces", "backends": "platform backends", "ports": "ports",
    "service": "services", "feature": "features", "feature_view": "features' x11/ views",
    "app": "app",
}
PLATFORM_ALL = "platform/platform.h"
MAX_OPERATIONS = 30
# The kinds of desktop/platform/shell.h, which a backend implements one of.
KINDS = {"Tray", "Session", "Programs", "Windows", "Applications", "Pasteboard", "PasteboardWatch",
         "Shortcuts", "Audio", "ScreenReading", "ImageAnalysis", "Screenshots", "Scrolling", "RegionPicker",
         "PreviewCards", "VoiceOverlay", "ColorPickerPanel", "PalettePanel", "RecordingGuidance",
         "ScrollShade", "Opener"}

INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^>"]+)[>"]')
TOOLKIT = re.compile(r"(X11|xcb|gtk|gdk|gdk-pixbuf|webkit2|libayatana-appindicator|pulse|atspi"
                     r"|pango|librsvg|tesseract|opencv2|gio)/|cairo")


def sources(root, top):
    """Every non-test .h and .cpp below root/top, as paths relative to root, in order."""
    found = []
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        found += [os.path.relpath(os.path.join(folder, f), root)
                  for f in sorted(files) if f.endswith((".h", ".cpp"))]
    return found


def desktop_graph(root):
    """{file: its includes} over the non-test files of desktop/."""
    return {path: includes(root, path) for path in sources(root, "desktop")}


def includes(root, path):
    """(line number, is_system, included path) for each #include of the file."""
    with open(os.path.join(root, path), errors="replace") as f:
        return [(n, m.group(1) == "<", m.group(2))
                for n, line in enumerate(f, 1) if (m := INCLUDE.match(line))]


def place(path):
    """(floor, top folder) of a path under desktop/, or (None, top folder) if unchecked."""
    rel = path.removeprefix("desktop/")
    top = rel.split("/")[0]
    for prefix, floor in FLOORS:
        if rel.startswith(prefix):
            return floor, top
    return ("feature_view" if "x11" in rel.split("/")[1:-1] else "feature"), top


def who(floor, top):
    if floor in FEATURE_FLOORS:
        return f"feature {top}"
    if floor == "service":
        return f"service {top}"
    return {"shell_backend": "shell backend", "platform": "platform interface",
            "backends": "platform backend"}.get(floor, NAMES[floor])


def sentence(words):
    return ", ".join(words[:-1]) + " and " + words[-1] if len(words) > 1 else words[0]


def carried_toolkit(graph, path, seen):
    """The first toolkit header the file includes, directly or through the desktop headers
    it includes, or None; seen holds the files already searched."""
    seen.add(path)
    for _, system, name in graph.get(path, ()):
        if system and TOOLKIT.match(name):
            return name
        if not system and name not in seen and (found := carried_toolkit(graph, name, seen)):
            return found
    return None


def check_include(src, target, graph):
    """(rule, message) for a desktop include that breaks the layers, or None."""
    (sf, stop), (tf, ttop) = place(src), place(target)
    if tf is None or sf == "app":
        return None
    if target.removeprefix("desktop/") == PLATFORM_ALL and sf not in ("platform", "backends"):
        return "R1", (f"{who(sf, stop)} includes {target}, which names every platform kind; "
                      "include the kind's own header")
    if sf in FEATURE_FLOORS and tf in FEATURE_FLOORS:
        if stop != ttop:
            return "R2", (f"feature {stop} includes feature {ttop} ({target}); "
                          "call it through desktop/ports/")
        toolkit = sf == "feature" and tf == "feature_view" and carried_toolkit(graph, target, set())
        if toolkit:
            return "R3", (f"{target} carries the toolkit header <{toolkit}>; "
                          f"only files of {stop}/x11/ may include it")
        return None
    if tf in ALLOWED[sf]:
        return None
    allowed = [NAMES[f] for f in NAMES if f in ALLOWED[sf]]
    if sf == "feature":
        allowed.append("their own folder")
        if tf in ALLOWED["feature_view"]:
            allowed[-1] += f" (only {stop}/x11/ may include {NAMES[tf]})"
    return "floors", (f"{who(sf, stop)} includes {who(tf, ttop)} ({target}); "
                      f"{NAMES[sf]} may include {sentence(allowed)}")


def folder_edges(graph):
    """{source folder: {target folder: [files]}} over desktop/'s top folders."""
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for path, incs in graph.items():
        parts = path.split("/")
        if len(parts) < 3:
            continue  # desktop/main.cpp is in no folder
        for _, system, name in incs:
            target = name.split("/")
            if not system and target[0] == "desktop" and len(target) > 2 and target[1] != parts[1]:
                files = edges[parts[1]][target[1]]
                if path not in files:
                    files.append(path)
    return edges


def cycles(edges):
    """The strongly connected components of more than one folder (Tarjan), each sorted."""
    index, low, stack, found = {}, {}, [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = stack[stack.index(v):]
            del stack[stack.index(v):]
            if len(component) > 1:
                found.append(sorted(component))
    for v in sorted(set(edges) | {w for targets in edges.values() for w in targets}):
        if v not in index:
            visit(v)
    return sorted(found)


def print_graph(edges, with_edges):
    folders = set(edges) | {w for targets in edges.values() for w in targets}
    found = cycles(edges)
    mutual = {tuple(sorted((a, b))) for a in edges for b in edges[a] if a in edges.get(b, {})}
    print(f"folders {len(folders)}; folders in cycles {sum(map(len, found))}; "
          f"cycles {len(found)}; mutual pairs {len(mutual)}")
    for component in found:
        print(f"cycle of {len(component)}: {' '.join(component)}")
    for a in sorted(edges) if with_edges else ():
        for b in sorted(edges[a]):
            print(f"{a} -> {b}: {' '.join(edges[a][b])}")


def classes(root, path):
    """(line, class, bases, body) for each class or struct defined in the header, with
    comments and strings blanked."""
    with open(os.path.join(root, path), errors="replace") as f:
        text = f.read()
    # Comments and strings give way to spaces, so braces in them do not count and line
    # numbers stay.
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"',
                  lambda m: re.sub(r"[^\n]", " ", m.group()), text, flags=re.S)
    found = []
    for m in re.finditer(r"\b(?:class|struct)\s+(\w+)([^;{}()]*)\{", text):
        depth, end = 1, m.end()
        while depth and end < len(text):
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            end += 1
        head = m.group(2).replace("::", "..")
        bases = re.findall(r"(\w+)\s*(?:,|$)", head.split(":", 1)[1].replace("..", "::").strip()) \
            if ":" in head else []
        found.append((text.count("\n", 0, m.start()) + 1, m.group(1), bases, text[m.end():end]))
    return found


def large_interfaces(root, path):
    """(line, class, count) for each class of the header with too many virtual operations."""
    return [(line, name, count) for line, name, _, body in classes(root, path)
            if (count := len(re.findall(r"\bvirtual\s+(?!~)[^;{}]*?\(", body))) > MAX_OPERATIONS]


def backends(root):
    """(path, line, class, kinds it derives from, operations) for each class of a header of
    desktop/platform/linux/ that derives from a kind."""
    found = []
    for path in sources(root, "desktop/platform/linux"):
        if not path.endswith(".h"):
            continue
        for line, name, bases, body in classes(root, path):
            if kinds := [b for b in bases if b in KINDS]:
                # Declarations end at ; or a body's {; a destructor is no operation.
                count = sum(1 for d in re.split(r"[;{}]", body) if re.search(r"\boverride\b", d) and "~" not in d)
                found.append((path, line, name, kinds, count))
    return found


def violations(root):
    """(rule, line) for every violation in the tree, in the order of the files."""
    graph = desktop_graph(root)
    found = []
    for path in graph:
        floor, top = place(path)
        if floor is None:
            continue
        for n, system, name in graph[path]:
            if system and TOOLKIT.match(name):
                if floor not in TOOLKIT_FLOORS:
                    found.append(("R4", f"{path}:{n}: {who(floor, top)} includes the toolkit "
                                        f"header <{name}>; toolkit headers belong in "
                                        "platform/linux/, window_shell/gtk/ or a feature's x11/"))
            elif not system and name.startswith("desktop/"):
                if broken := check_include(path, name, graph):
                    found.append((broken[0], f"{path}:{n}: {broken[1]}"))
    for top in ("core", "library", "clipboard"):
        for path in sources(root, top):
            found += [("R5", f"{path}:{n}: {top} includes {name}; core/, library/ and "
                             "clipboard/ include nothing of desktop/")
                      for n, system, name in includes(root, path)
                      if not system and name.startswith("desktop/")]
    found += [("R6", f"desktop/: {len(c)} folders include each other in a cycle: {' '.join(c)}")
              for c in cycles(folder_edges(graph))]
    for path in graph:
        if os.path.dirname(path) == "desktop/platform" and path.endswith(".h"):
            found += [("R7", f"{path}:{n}: {name} declares {count} virtual operations; a "
                             f"platform interface holds at most {MAX_OPERATIONS}")
                      for n, name, count in large_interfaces(root, path)]
    for path, n, name, kinds, count in backends(root):
        if len(kinds) > 1:
            found.append(("R8", f"{path}:{n}: {name} implements {len(kinds)} kinds ({', '.join(kinds)}); "
                                "a backend implements one kind"))
        if count > MAX_OPERATIONS:
            found.append(("R8", f"{path}:{n}: {name} implements {count} operations; a backend holds at "
                                f"most {MAX_OPERATIONS}"))
    return found


def main(argv):
    if len(argv) not in (2, 3) or argv[2:] not in ([], ["--report"], ["--graph"], ["--edges"]):
        print("usage: layers.py ROOT [--report|--graph|--edges]", file=sys.stderr)
        return 2
    root, mode = argv[1], (argv[2:] or [""])[0]
    if mode in ("--graph", "--edges"):
        print_graph(folder_edges(desktop_graph(root)), mode == "--edges")
        if found := backends(root):
            path, _, name, kinds, count = max(found, key=lambda b: (b[4], b[2]))
            print(f"backends {len(found)}; largest {name} ({kinds[0]}, {path}): {count} operations")
        return 0
    found = violations(root)
    for _, line in found:
        print(line)
    if not found:
        print("layers: no violations")
        return 0
    counts = collections.Counter(rule for rule, _ in found)
    print(f"layers: {len(found)} violation{'s' if len(found) > 1 else ''} (" +
          ", ".join(f"{rule} {counts[rule]}" for rule in sorted(counts)) + ")")
    return 0 if mode == "--report" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
