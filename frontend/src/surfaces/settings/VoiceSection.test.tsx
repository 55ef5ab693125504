// The Voice section on the fake transport: vocabulary and replacements with their rules,
// the command test bench, custom phrases with save and discard, and the microphone rows
// (including commands the back end does not answer).
import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../ipc/transport";
import { group, openSection, saved, settle, type } from "./sectionTesting";

const unknown = (command: string) => () => {
  throw new Error(`Unknown command ${command}.`);
};
const opened = (record: Record<string, unknown> = {}) =>
  openSection("Voice", record, (fake) => {
    fake.answer("list_microphones", unknown("list_microphones"));
    fake.answer("test_voice_command", unknown("test_voice_command"));
  });

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("Voice section", { timeout: 20_000 }, () => {
  it("adds vocabulary with white space collapsed and refuses a term already listed", async () => {
    const fake = await opened({ dictation_vocabulary: ["Kubernetes"] });
    type("Vocabulary term", "  kubernetes  ");
    fireEvent.click(group("Personal Vocabulary").getByRole("button", { name: "Add" }));
    await settle();
    expect(group("Personal Vocabulary").getByRole("alert").textContent).toBe("That word is already in your vocabulary.");
    type("Vocabulary term", "Open   AI");
    fireEvent.click(group("Personal Vocabulary").getByRole("button", { name: "Add" }));
    await settle();
    expect(saved(fake)).toEqual([{ key: "dictation_vocabulary", value: ["Kubernetes", "Open AI"] }]);
    expect((screen.getByRole("textbox", { name: "Vocabulary term" }) as HTMLInputElement).value).toBe("");
    expect((screen.getByRole("textbox", { name: "Vocabulary term" }) as HTMLInputElement).maxLength).toBe(50);
    fireEvent.click(screen.getByRole("button", { name: "Remove Kubernetes" }));
    await settle();
    expect(saved(fake).at(-1)).toEqual({ key: "dictation_vocabulary", value: ["Open AI"] });
  });

  it("keeps Add off at 90 terms", async () => {
    await opened({ dictation_vocabulary: Array.from({ length: 90 }, (_, i) => `term ${i}`) });
    type("Vocabulary term", "one more");
    expect((group("Personal Vocabulary").getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("adds and removes replacements, showing a refusal under the group", async () => {
    const fake = await opened();
    expect(screen.getByText("No replacements yet")).toBeTruthy();
    type("When I say", " my   email ");
    type("Type", " me@example.com ");
    fireEvent.click(group("Replacements").getByRole("button", { name: "Add" }));
    await settle();
    const [added] = saved(fake);
    expect(added.key).toBe("dictation_replacements");
    expect(added.value).toEqual([{ id: expect.any(String), source: "my email", replacement: "me@example.com" }]);
    expect(group("Replacements").getByRole("list").textContent).toContain("“my email” → me@example.com");
    fake.answer("set_setting", () => {
      throw new Error("A replacement phrase or its text is too long.");
    });
    fireEvent.click(screen.getByRole("button", { name: "Remove my email" }));
    await settle();
    expect(group("Replacements").getByRole("alert").textContent).toBe("A replacement phrase or its text is too long.");
    expect(screen.queryByText("Settings need attention")).toBeNull();
  });

  it("tests a command with the phrases as edited and drops the answer on the next edit", async () => {
    const fake = await opened({ voice_command_phrases: [{ phrase: "keep this", action: "bookmark" }] });
    fake.answer("test_voice_command", {
      mode: "rules",
      target: "page",
      action: "bookmark",
      context: "for later",
      error: null,
      matched_phrase: "save this one",
      confidence: { score: 100, level: "high", reason: "Custom phrase.", suggestions: [{ phrase: "bookmark this page", action: "bookmark", score: 80 }] },
    });
    type("Phrase 1", "save this one");
    expect(screen.getByText("Includes your unsaved custom phrases.")).toBeTruthy();
    fireEvent.click(group("Try a Command").getByRole("button", { name: "Bookmark this page" }));
    fireEvent.click(group("Try a Command").getByRole("button", { name: "Test" }));
    await settle();
    expect(fake.calls.filter(([c]) => c === "test_voice_command").map(([, a]) => a)).toEqual([
      { transcript: "Bookmark this page", phrases: [{ phrase: "save this one", action: "bookmark" }] },
    ]);
    const answer = screen.getByLabelText("Test result");
    for (const line of ["Bookmark page", "Phrase match · runs directly", "Front page on this display; no lasso needed", "Your note: for later", "100/100 · Exact match", "“bookmark this page” · Bookmark page · 80/100"])
      expect(answer.textContent).toContain(line);
    type("Command to test", "Copy this");
    expect(screen.queryByLabelText("Test result")).toBeNull();
  });

  it("shows the sentence of a test the back end cannot answer, in place", async () => {
    await opened();
    type("Command to test", "Screenshot this");
    fireEvent.click(group("Try a Command").getByRole("button", { name: "Test" }));
    await settle();
    expect(group("Try a Command").getByRole("alert").textContent).toBe("Unknown command test_voice_command.");
    expect(group("Microphone").getByRole("alert").textContent).toBe("Unknown command list_microphones.");
    expect(screen.queryByText("Settings need attention")).toBeNull();
  });

  it("edits custom phrases locally until saved; an empty phrase blocks saving; discard restores", async () => {
    const fake = await opened();
    expect(screen.getByText("No custom phrases yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add phrase" }));
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save phrases" }));
    await settle();
    expect(group("Custom Phrases").getByRole("alert").textContent).toBe("Enter a command phrase.");
    expect(saved(fake)).toEqual([]);
    type("Phrase 1", "  grab the chart ");
    fireEvent.change(screen.getByRole("combobox", { name: "Action 1" }), { target: { value: "copy_image" } });
    fireEvent.click(screen.getByRole("button", { name: "Save phrases" }));
    await settle();
    expect(saved(fake)).toEqual([{ key: "voice_command_phrases", value: [{ phrase: "grab the chart", action: "copy_image" }] }]);
    expect(screen.queryByText("Unsaved changes")).toBeNull();
    type("Phrase 1", "something else");
    fireEvent.click(screen.getByRole("button", { name: "Discard changes" }));
    expect((screen.getByRole("textbox", { name: "Phrase 1" }) as HTMLInputElement).value).toBe("grab the chart");
  });

  it("allows a 64th phrase but not a 65th", async () => {
    const phrases = Array.from({ length: 63 }, (_, i) => ({ phrase: `phrase number ${i}`, action: "region" }));
    await opened({ voice_command_phrases: phrases });
    const add = screen.getByRole("button", { name: "Add phrase" }) as HTMLButtonElement;
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    expect((screen.getByRole("button", { name: "Add phrase" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("tests the microphone and stops the test when the section is left", async () => {
    const fake = await opened({ dictation_microphone_id: "alsa_input.usb" });
    fake.answer("list_microphones", [{ id: "alsa_input.pci", name: "Built-in Audio" }]);
    fake.answer("test_dictation_microphone", (args: Record<string, unknown>) => ({ testing: Boolean(args.enabled), level: 0.5, error: null, remainingSeconds: 30 }));
    window.dispatchEvent(new Event("focus"));
    await settle();
    const choice = screen.getByRole("combobox", { name: "Dictation input" }) as HTMLSelectElement;
    expect([...choice.options].map((o) => o.text)).toEqual(["System default", "Built-in Audio", "Not connected"]);
    expect(screen.getByText("The saved microphone isn’t connected. Dictation uses the system default until it’s back.")).toBeTruthy();
    fireEvent.click(group("Microphone").getByRole("button", { name: "Test" }));
    await settle();
    expect(screen.getByText("Listening. The test stops on its own after 30 seconds.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clipboard" }));
    await settle();
    expect(fake.calls.filter(([c]) => c === "test_dictation_microphone").map(([, a]) => a.enabled)).toEqual([true, false]);
  });

  it("opens a search result on the kept Voice panel and highlights its row", async () => {
    // jsdom has no CSS.escape; the group titles here need no escaping.
    globalThis.CSS ??= { escape: (text: string) => text } as typeof CSS;
    await opened();
    fireEvent.click(screen.getByRole("button", { name: "Shortcuts" }));
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    type("Search settings", "smart polish");
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Search settings" }), { key: "Enter" });
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(document.title).toBe("Voice");
    const row = document.querySelector('[data-settings-group="Dictation"] [data-settings-label="Smart Polish"]')!;
    expect(row.classList.contains("tm-setting-highlight")).toBe(true);
    expect(row.closest("[hidden]")).toBeNull();
  });
});

