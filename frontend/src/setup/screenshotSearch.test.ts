// What each state of the screenshot search says, with the singular, plural and
// thousands-separator boundaries, and the folder's name and "~" path.
import { describe, expect, it } from "vitest";
import { folderName, searchView, tildePath, worthShowing, type Search } from "./screenshotSearch";

const found = (n: number, already: number): Search => ({ kind: "found", paths: Array.from({ length: n }, (_, i) => `/s/${i}.png`), already });

describe("searchView", () => {
  const cases: [string, Search, string, string, string | undefined][] = [
    ["looking", { kind: "looking" }, "Looking for screenshots…", "Only images saved as screenshots", undefined],
    ["a failure", { kind: "failed", message: "Permission denied." }, "Couldn’t look in this folder", "Permission denied.", "Try again"],
    ["new ones, none before", found(1, 0), "1 screenshot already there", "Only images saved as screenshots, not other files.", "Import 1 screenshot"],
    ["new ones and one before", found(1234, 1), "1,234 screenshots not in your Library yet", "1 screenshot here is already in your Library.", "Import 1,234 screenshots"],
    ["new ones and some before", found(2, 3), "2 screenshots not in your Library yet", "3 screenshots here are already in your Library.", "Import 2 screenshots"],
    ["one imported before", found(0, 1), "Already in your Library", "The screenshot here was imported before.", undefined],
    ["many imported before", found(0, 1500), "Already in your Library", "The 1,500 screenshots here were imported before.", undefined],
    ["nothing at all", found(0, 0), "No screenshots here yet", "Only images saved as screenshots count.", undefined],
    ["a protected folder", { kind: "idle" }, "Screenshots already there", "Only images saved as screenshots count.", "Find screenshots"],
    ["importing", { kind: "importing", done: 1000, total: 2500 }, "Importing 1,000 of 2,500…", "", undefined],
    ["imported", { kind: "imported", imported: 2, failed: 0, error: null }, "2 screenshots imported", "They’re in your library.", undefined],
    ["imported with failures", { kind: "imported", imported: 1, failed: 2, error: null }, "1 screenshot imported", "They’re in your library. 2 couldn’t be read.", undefined],
    ["nothing imported", { kind: "imported", imported: 0, failed: 0, error: "The library is unavailable." }, "Nothing was imported", "The library is unavailable.", undefined],
  ];
  it.each(cases)("%s", (_, search, title, description, action) => {
    const view = searchView(search)!;
    expect([view.title, view.description, view.actionLabel]).toEqual([title, description, action]);
  });

  it("shows progress as a fraction of the whole", () => {
    expect(searchView({ kind: "importing", done: 1000, total: 2500 })!.progress).toBe(0.4);
    expect(searchView({ kind: "importing", done: 0, total: 0 })!.progress).toBe(0);
  });
});

describe("the Capture section's row", () => {
  it("shows only while the search has something to say", () => {
    expect(worthShowing({ kind: "idle" })).toBe(false);
    expect(worthShowing(found(0, 0))).toBe(false);
    expect(worthShowing(found(0, 2))).toBe(true);
    expect(worthShowing(found(1, 0))).toBe(true);
    expect(worthShowing({ kind: "looking" })).toBe(true);
    expect(worthShowing({ kind: "failed", message: "x" })).toBe(true);
  });
});

describe("the folder row", () => {
  it.each([
    ["/home/u/Pictures/Screenshots", "/home/u", "Screenshots", "~/Pictures/Screenshots"],
    ["/home/u", "/home/u/", "Home", "~"],
    ["/home/user2/Pictures", "/home/u", "Pictures", "/home/user2/Pictures"],
    ["/srv/shots/", undefined, "shots", "/srv/shots/"],
  ])("%s with home %s", (path, home, name, shown) => {
    expect(folderName(path, home)).toBe(name);
    expect(tildePath(path, home)).toBe(shown);
  });
});
