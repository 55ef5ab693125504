"""Tests of scripts/layers.py: small trees made in a temporary folder, the script run on
them as scripts/check runs it, and its exact lines and exit status."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layers.py")

# A tree that keeps every rule: each floor includes what it may, a feature's x11/ view
# holds the toolkit, and a test may include any feature.
CLEAN = {
    "desktop/window_shell/app.h": "",
    "desktop/window_shell/gtk/gtk_backend.h": ["<gtk/gtk.h>", "desktop/window_shell/app.h"],
    "desktop/records/card.h": ["<string>"],
    "desktop/platform/types.h": ["desktop/records/card.h"],
    "desktop/platform/platform.h": ["desktop/platform/types.h"],
    "desktop/platform/linux/x11.cpp": ["<X11/Xlib.h>", "desktop/platform/platform.h"],
    "desktop/library_service/state.h": ["desktop/platform/types.h", "core/json.h"],
    "desktop/preview/preview.h": ["desktop/library_service/state.h", "desktop/preview/x11/keys.h"],
    "desktop/preview/x11/keys.h": ["<cstdint>"],
    "desktop/preview/x11/cards.cpp": ["<cairo.h>", "desktop/platform/linux/x11.h",
                                      "desktop/window_shell/gtk/gtk_backend.h",
                                      "desktop/preview/preview.h"],
    "desktop/tray/tray.cpp": ["desktop/window_shell/app.h"],
    "desktop/tray/tests/tray_test.cpp": ["<gtk/gtk.h>", "desktop/preview/preview.h"],
    "desktop/app/run.cpp": ["desktop/tray/tray.h", "desktop/preview/preview.h"],
    "desktop/cmake/embed.cpp": ["desktop/tray/tray.h"],
    "core/json.h": ["<string>"],
    "core/tests/json_test.cpp": ["desktop/app/run.h"],
}


def virtuals(count):
    return "".join(f"  virtual int op{i}(\n      int a) = 0;\n" for i in range(count))


def overrides(count):
    return "".join(f"  int op{i}(int a) override;\n" for i in range(count))


def run(files, *args):
    """Writes the tree (path -> its text, or the list of what it includes, one a line) and
    runs the check on it: (exit status, printed lines)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            if isinstance(text, list):
                text = "".join(f"#include {n}\n" if n.startswith("<") else f'#include "{n}"\n'
                               for n in text)
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root, *args], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class Violations(unittest.TestCase):
    def test_each_rule_names_the_file_line_and_what_to_do(self):
        cases = [
            ("a feature including another feature",
             {"desktop/tray/tray.cpp": ["<string>", "desktop/preview/preview.h"]},
             ["desktop/tray/tray.cpp:2: feature tray includes feature preview "
              "(desktop/preview/preview.h); call it through desktop/ports/",
              "layers: 1 violation (R2 1)"]),
            ("a feature's view including another feature",
             {"desktop/tray/x11/icon.cpp": ["desktop/preview/x11/keys.h"]},
             ["desktop/tray/x11/icon.cpp:1: feature tray includes feature preview "
              "(desktop/preview/x11/keys.h); call it through desktop/ports/",
              "layers: 1 violation (R2 1)"]),
            ("a toolkit header in a feature's non-x11 file",
             {"desktop/tray/tray.cpp": ["<gdk/gdkx.h>", "<glib.h>"]},
             ["desktop/tray/tray.cpp:1: feature tray includes the toolkit header <gdk/gdkx.h>; toolkit "
              "headers belong in platform/linux/, window_shell/gtk/ or a feature's x11/",
              "layers: 1 violation (R4 1)"]),
            ("a platform header including a feature, which closes a folder cycle",
             {"desktop/platform/types.h": ["desktop/records/card.h", "desktop/preview/card.h"],
              "desktop/preview/card.h": ""},
             ["desktop/platform/types.h:2: platform interface includes feature preview "
              "(desktop/preview/card.h); platform interfaces may include the shell, vips, records "
              "and platform interfaces",
              "desktop/: 3 folders include each other in a cycle: library_service platform preview",
              "layers: 2 violations (R6 1, floors 1)"]),
            ("a feature reaching a backend outside its view",
             {"desktop/tray/tray.cpp": ["desktop/window_shell/gtk/gtk_backend.h"]},
             ["desktop/tray/tray.cpp:1: feature tray includes shell backend "
              "(desktop/window_shell/gtk/gtk_backend.h); features may include the shell, vips, records, "
              "platform interfaces, ports, services and their own folder (only tray/x11/ may include "
              "shell backends)",
              "layers: 1 violation (floors 1)"]),
            ("a service including the whole platform",
             {"desktop/library_service/state.cpp": ["desktop/platform/platform.h"]},
             ["desktop/library_service/state.cpp:1: service library_service includes "
              "desktop/platform/platform.h, which names every platform kind; "
              "include the kind's own header",
              "layers: 1 violation (R1 1)"]),
            ("a feature's own x11 header carrying the toolkit through another header",
             {"desktop/preview/x11/keys.h": ["desktop/preview/x11/draw.h"],
              "desktop/preview/x11/draw.h": ["<cstdint>", "<cairo-xlib.h>"]},
             ["desktop/preview/preview.h:2: desktop/preview/x11/keys.h carries the toolkit header "
              "<cairo-xlib.h>; only files of preview/x11/ may include it",
              "layers: 1 violation (R3 1)"]),
            ("a store including desktop",
             {"library/store.cpp": ["core/json.h", "desktop/records/card.h"]},
             ["library/store.cpp:2: library includes desktop/records/card.h; core/, library/ and "
              "clipboard/ include nothing of desktop/",
              "layers: 1 violation (R5 1)"]),
            ("an interface over 30 operations; the destructor and 30 do not count",
             {"desktop/platform/windows.h": (
                 "class Windows {\n  // Braces in comments do not count: }\n"
                 "  virtual ~Windows() = default;  /* } */\n" + virtuals(31) + "};\n"
                 "struct Audio {\n  virtual ~Audio();\n" + virtuals(30) + "};\n")},
             ["desktop/platform/windows.h:1: Windows declares 31 virtual operations; "
              "a platform interface holds at most 30",
              "layers: 1 violation (R7 1)"]),
            ("a backend of two kinds, and one over 30 operations; a helper class is no backend",
             {"desktop/platform/linux/both.h": (
                 "class Both final : public Tray, public platform::Session {\n" + overrides(2) + "};\n"
                 "class Large : public Windows {\n  ~Large() override;\n" + overrides(31) + "};\n"
                 "class Helper : public Base {\n" + overrides(40) + "};\n"
                 "class Fits final : public Audio {\n" + overrides(30) + "};\n")},
             ["desktop/platform/linux/both.h:1: Both implements 2 kinds (Tray, Session); "
              "a backend implements one kind",
              "desktop/platform/linux/both.h:5: Large implements 31 operations; a backend holds at most 30",
              "layers: 2 violations (R8 2)"]),
        ]
        for name, change, lines in cases:
            with self.subTest(name):
                self.assertEqual(run(CLEAN | change), (1, lines))

    def test_a_clean_tree_passes_and_report_mode_never_fails(self):
        self.assertEqual(run(CLEAN), (0, ["layers: no violations"]))
        self.assertEqual(run(CLEAN), run(CLEAN, "--report"))
        broken = CLEAN | {"desktop/tray/tray.cpp": ["desktop/preview/preview.h"]}
        status, lines = run(broken, "--report")
        self.assertEqual((status, lines[-1]), (0, "layers: 1 violation (R2 1)"))
        self.assertEqual(run(CLEAN, "--strict")[0], 2)


class Graph(unittest.TestCase):
    def test_summary_cycles_and_edges_over_non_test_files(self):
        files = {
            "desktop/a/a.cpp": ["desktop/b/b.h", "desktop/a/a.h", "desktop/b/c.h"],
            "desktop/a/x11/view.cpp": ["desktop/b/b.h"],
            "desktop/b/b.h": ["desktop/c/c.h"],
            "desktop/c/c.h": ["desktop/a/a.h", "desktop/b/b.h"],
            "desktop/d/d.cpp": ["desktop/c/c.h"],
            "desktop/d/tests/d_test.cpp": ["desktop/e/e.h"],
            "desktop/main.cpp": ["desktop/d/d.h"],
        }
        self.assertEqual(run(files, "--graph"), (0, [
            "folders 4; folders in cycles 3; cycles 1; mutual pairs 1",
            "cycle of 3: a b c"]))
        backends = {"desktop/platform/linux/a.h": "class A final : public Tray {\n" + overrides(3) + "};\n",
                    "desktop/platform/linux/tests/t.h": "class T : public Audio {\n" + overrides(9) + "};\n",
                    "desktop/platform/linux/b/b.h": "class B final : public Audio {\n" + overrides(4) + "};\n"}
        self.assertEqual(run(files | backends, "--graph")[1][-1],
                         "backends 2; largest B (Audio, desktop/platform/linux/b/b.h): 4 operations")
        self.assertEqual(run(files, "--edges")[1][2:], [
            "a -> b: desktop/a/a.cpp desktop/a/x11/view.cpp",
            "b -> c: desktop/b/b.h",
            "c -> a: desktop/c/c.h",
            "c -> b: desktop/c/c.h",
            "d -> c: desktop/d/d.cpp"])


if __name__ == "__main__":
    unittest.main()
