// The input rules of the settings page: number fields, application lists, vocabulary,
// replacements and custom phrases, with the sentences a refusal shows.
import { describe, expect, it } from "vitest";
import { numberEntry } from "../../setup/numberEntry";
import { addReplacement, addTerm, checkPhrases, withApplication } from "./rules";

describe("numberEntry", () => {
  it.each([
    ["400", 30, 1, 365, 365],
    ["0", 30, 1, 365, 1],
    ["abc", 30, 1, 365, 30],
    ["12.5", 30, 1, 365, 30],
    ["-4", 30, 1, 365, 30],
    ["", 30, 1, 365, 30],
    [" 45 ", 30, 1, 365, 45],
    ["0", 1000, 0, 1_000_000, 0],
    ["99999999999999999999", 1000, 0, 1_000_000, 1_000_000],
  ])("%j (previous %i, range %i–%i) gives %i", (text, previous, min, max, expected) => {
    expect(numberEntry(text, previous, min, max)).toBe(expected);
  });
});

describe("withApplication", () => {
  it("adds a trimmed, lower-case identifier once and keeps the list sorted", () => {
    expect(withApplication(["org.keepassxc.keepassxc"], " Com.Bitwarden.Desktop ")).toEqual(["com.bitwarden.desktop", "org.keepassxc.keepassxc"]);
    expect(withApplication(["com.bitwarden.desktop"], "COM.BITWARDEN.DESKTOP ")).toBeNull();
    expect(withApplication([], "   ")).toBeNull();
  });
});

describe("addTerm", () => {
  it("collapses white space and refuses a term already listed in any case", () => {
    expect(addTerm(["Kubernetes"], "  kubernetes  ")).toEqual({ ok: false, message: "That word is already in your vocabulary." });
    expect(addTerm(["Kubernetes"], "Open   AI")).toEqual({ ok: true, value: ["Kubernetes", "Open AI"] });
  });

  it("refuses an empty term, a long one and a 91st", () => {
    expect(addTerm([], "   ")).toEqual({ ok: false, message: "Enter a word or name." });
    expect(addTerm([], "x".repeat(51))).toEqual({ ok: false, message: "Keep terms under 50 characters." });
    const full = Array.from({ length: 90 }, (_, i) => `term ${i}`);
    expect(addTerm(full, "one more")).toEqual({ ok: false, message: "Use at most 90 terms." });
  });
});

describe("addReplacement", () => {
  const id = () => "id-1";
  it("collapses the spoken words, trims the text and refuses a source already listed", () => {
    expect(addReplacement([], "  my   email ", "  me@example.com ", id)).toEqual({
      ok: true,
      value: [{ id: "id-1", source: "my email", replacement: "me@example.com" }],
    });
    const listed = [{ id: "a", source: "My Email", replacement: "x" }];
    expect(addReplacement(listed, "my email", "y", id)).toEqual({ ok: false, message: "A replacement for those words already exists." });
  });

  it("joins every broken rule into one sentence", () => {
    expect(addReplacement([], " ", "y".repeat(501), id)).toEqual({
      ok: false,
      message: "Enter the words to listen for. Keep replacements under 500 characters.",
    });
  });
});

describe("checkPhrases", () => {
  it("trims phrases and reports each broken rule once", () => {
    expect(checkPhrases([{ phrase: "  keep this  ", action: "region" }])).toEqual({ ok: true, value: [{ phrase: "keep this", action: "region" }] });
    const broken = [
      { phrase: "", action: "region" as const },
      { phrase: " ", action: "screen" as const },
      { phrase: "p".repeat(121), action: "bookmark" as const },
    ];
    expect(checkPhrases(broken)).toEqual({ ok: false, message: "Enter a command phrase. Keep phrases under 120 characters." });
    const many = Array.from({ length: 65 }, (_, i) => ({ phrase: `phrase ${i}`, action: "region" as const }));
    expect(checkPhrases(many)).toEqual({ ok: false, message: "Use at most 64 custom phrases." });
  });
});
