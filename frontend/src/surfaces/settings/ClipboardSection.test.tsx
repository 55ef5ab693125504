// The Clipboard section on the fake transport: number rows with their clamping, the
// application lists, clearing the history, and the rows that wait for the history.
import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../ipc/transport";
import { field, group, openSection, saved, settle } from "./sectionTesting";

const opened = (record: Record<string, unknown> = {}) =>
  openSection("Clipboard", record, (fake) => {
    fake.answer("clipboard_application_name", (args: Record<string, unknown>) => (args.bundleId === "org.keepassxc.keepassxc" ? "KeePassXC" : null));
    fake.answer("clipboard_history_app_icon", null);
  });
const clearButton = () => group("History").getByRole("button", { name: "Clear" });

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("Clipboard section", { timeout: 20_000 }, () => {
  it("clamps number rows, restores text that is not a number and saves 0 entries", async () => {
    const fake = await opened();
    fireEvent.input(field("Keep entries for"), { target: { value: "400" } });
    fireEvent.blur(field("Keep entries for"));
    await settle();
    expect(field("Keep entries for").value).toBe("365");
    fireEvent.input(field("Keep entries for"), { target: { value: "abc" } });
    fireEvent.keyDown(field("Keep entries for"), { key: "Enter" });
    await settle();
    expect(field("Keep entries for").value).toBe("365");
    fireEvent.input(field("Most entries"), { target: { value: "0" } });
    fireEvent.blur(field("Most entries"));
    await settle();
    fireEvent.blur(field("Most storage")); // unchanged: nothing saved
    await settle();
    expect(saved(fake)).toEqual([
      { key: "clipboard_history_retention_days", value: 365 },
      { key: "clipboard_history_max_entries", value: 0 },
    ]);
  });

  it("keeps the picked application trimmed and in lower case, once, and hides defaults not installed", async () => {
    const fake = await opened();
    const sensitive = screen.getByRole("list", { name: "Sensitive apps" });
    expect(sensitive.textContent).toBe("KeePassXC");
    fake.answer("clipboard_pick_application", { bundleId: "Org.Example.Vault ", name: "Vault" });
    expect(screen.getByRole("list", { name: "Excluded apps" }).parentElement!.textContent).toContain("No excluded apps");
    const addExcluded = () => screen.getAllByRole("button", { name: "Add App…" })[1];
    fireEvent.click(addExcluded());
    await settle();
    fireEvent.click(addExcluded());
    await settle();
    expect(saved(fake)).toEqual([{ key: "clipboard_history_excluded_apps", value: ["org.example.vault"] }]);
    expect(screen.getByRole("list", { name: "Excluded apps" }).textContent).toBe("org.example.vault (not installed)");
    fireEvent.click(screen.getByRole("button", { name: "Remove org.example.vault (not installed)" }));
    await settle();
    expect(saved(fake).at(-1)).toEqual({ key: "clipboard_history_excluded_apps", value: [] });
  });

  it("clears the history after confirming, keeping pinned entries", async () => {
    const fake = await opened();
    fireEvent.click(screen.getByRole("button", { name: "Clear History…" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(fake.commands()).not.toContain("clipboard_history_clear");
    fireEvent.click(screen.getByRole("button", { name: "Clear History…" }));
    fireEvent.click(clearButton());
    await settle();
    expect(fake.calls.filter(([c]) => c === "clipboard_history_clear").map(([, a]) => a)).toEqual([{ includePinned: false }]);
    expect(screen.getByText("History cleared. Pinned entries were kept.")).toBeTruthy();
  });

  it("shows the stored number again when the change is refused", async () => {
    const fake = await opened();
    fake.answer("set_setting", () => {
      throw new Error("Settings could not be saved.");
    });
    fireEvent.input(field("Most entries"), { target: { value: "50" } });
    fireEvent.blur(field("Most entries"));
    await settle();
    expect(field("Most entries").value).toBe("1000");
    expect(screen.getByRole("alert").textContent).toContain("Settings could not be saved.");
  });

  it("shows a failed clear in the banner", async () => {
    const fake = await opened();
    fake.answer("clipboard_history_clear", () => {
      throw new Error("Clipboard history is still loading.");
    });
    fireEvent.click(screen.getByRole("button", { name: "Clear History…" }));
    fireEvent.click(clearButton());
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("Clipboard history is still loading.");
  });

  it("disables all but the history switch and Show in Library while the history is off", async () => {
    await opened({ clipboard_history_enabled: false });
    expect((screen.getByRole("switch", { name: "Keep a clipboard history" }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole("switch", { name: "Show in Library" }) as HTMLButtonElement).disabled).toBe(false);
    expect(field("Most entries").disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Open clipboard history shortcut" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Clear History…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByRole("button", { name: "Add App…" }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });

  it("keeps a typed number while another section shows", async () => {
    await opened();
    fireEvent.input(field("Most storage"), { target: { value: "77" } });
    fireEvent.click(screen.getByRole("button", { name: "General" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Clipboard" }));
    expect(field("Most storage").value).toBe("77");
  });
});
