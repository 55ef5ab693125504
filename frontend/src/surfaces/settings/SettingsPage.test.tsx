// The settings page on the fake transport: a change through set_setting, a refused one
// in the banner with the snapshot kept, an event that replaces the snapshot, search,
// the Updates section when updates are not configured, and the keys that close the window.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../../ipc/fake-transport";
import { setTransport } from "../../ipc/transport";
import { SettingsPage } from "./SettingsPage";
import { FRESH_SETTINGS_RECORD } from "./store";

const base = FRESH_SETTINGS_RECORD;
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const updateStatus = {
  available: false,
  canCheck: false,
  automaticallyChecks: false,
  automaticallyDownloads: false,
  reason: "Updates are not configured for this build.",
  notice: { version: null, ready: false },
};

function started() {
  const fake = installFakeTransport("settings");
  fake.answer("get_settings", base);
  fake.answer("app_info", { version: "0.4.16", default_save_directory: "/home/u/Pictures" });
  fake.answer("get_preview_displays", []);
  fake.answer("break_reminders_status", { supported: false, status: "", paused: false });
  fake.answer("get_update_status", updateStatus);
  return fake;
}

const switchNamed = (name: string) => screen.getByRole("switch", { name }) as HTMLButtonElement;

afterEach(() => {
  cleanup();
  setTransport(null);
});

// The whole page renders in each case; on a busy machine that can take more than the
// default five seconds.
describe("SettingsPage", { timeout: 20_000 }, () => {
  it("saves a switch through set_setting and shows the returned snapshot", async () => {
    const fake = started();
    fake.answer("set_setting", (args: Record<string, unknown>) => ({ ...base, [String(args.key)]: args.value }));
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Capture" }));
    expect(switchNamed("Copy captures to the clipboard").getAttribute("aria-checked")).toBe("false");
    fireEvent.click(switchNamed("Copy captures to the clipboard"));
    await settle();
    expect(fake.calls.filter(([c]) => c === "set_setting").map(([, a]) => a)).toEqual([{ key: "auto_copy_captures", value: true }]);
    expect(switchNamed("Copy captures to the clipboard").getAttribute("aria-checked")).toBe("true");
    act(() => fake.emit("settings-changed", { ...base, auto_copy_captures: false }));
    expect(switchNamed("Copy captures to the clipboard").getAttribute("aria-checked")).toBe("false");
  });

  it("shows a refused change under Settings need attention and keeps the snapshot", async () => {
    const fake = started();
    fake.answer("set_setting", () => {
      throw new Error("Expected a toggle value.");
    });
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Capture" }));
    fireEvent.click(switchNamed("Play sounds and haptics"));
    await settle();
    const banner = screen.getByRole("alert");
    expect(banner.textContent).toContain("Settings need attention");
    expect(banner.textContent).toContain("Expected a toggle value.");
    expect(switchNamed("Play sounds and haptics").getAttribute("aria-checked")).toBe("true");
  });

  it("closes with Escape and Ctrl+W, but for an Escape the search or a text field takes first", async () => {
    const fake = started();
    render(<SettingsPage />);
    await settle();
    const closes = () => fake.calls.filter(([c]) => c === "shell:window.close").length;
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "w", ctrlKey: true, metaKey: true });
    expect(closes()).toBe(2);
    // Search: an Escape with a query does nothing; with none it closes the search only.
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    const query = screen.getByRole("textbox", { name: "Search settings" });
    fireEvent.input(query, { target: { value: "mic" } });
    fireEvent.keyDown(query, { key: "Escape" });
    fireEvent.input(query, { target: { value: "" } });
    fireEvent.keyDown(query, { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Search settings" })).toBeNull();
    expect(closes()).toBe(2);
    // A text field: the first Escape leaves it, the next closes.
    fireEvent.click(screen.getByRole("button", { name: "Voice" }));
    const field = document.querySelector<HTMLInputElement>(".tm-settings-panel:not([hidden]) input[type=text], .tm-settings-panel:not([hidden]) input:not([type])")!;
    field.focus();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(document.activeElement).not.toBe(field);
    expect(closes()).toBe(2);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(closes()).toBe(3);
  });

  it("joins load failures in the banner and hides breaks where they are unsupported", async () => {
    const fake = started();
    fake.answer("get_settings", () => {
      throw new Error("Settings are unavailable.");
    });
    fake.answer("app_info", () => {
      throw new Error("No app info.");
    });
    render(<SettingsPage />);
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("Settings are unavailable. · No app info.");
    expect(screen.getByText("Settings could not be loaded.")).toBeTruthy();
    fake.answer("get_settings", base);
    fake.answer("app_info", { version: "0.4.16", default_save_directory: null });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText("Eye breaks")).toBeNull();
  });

  it("searches: mic lists Microphone, then Dictation input and Input level", async () => {
    started();
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    fireEvent.input(screen.getByRole("textbox", { name: "Search settings" }), { target: { value: "mic" } });
    const options = screen.getAllByRole("option").map((o) => o.querySelector(".tm-setting-label")?.textContent);
    expect(options.slice(0, 3)).toEqual(["Microphone", "Dictation input", "Input level"]);
    fireEvent.input(screen.getByRole("textbox", { name: "Search settings" }), { target: { value: "zebra" } });
    expect(screen.getByText("No Results for “zebra”")).toBeTruthy();
  });

  it("shows why updates are unavailable with the controls off", async () => {
    started();
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Updates" }));
    await settle();
    expect(screen.getByText("Updates are not configured for this build.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Check for Updates…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(switchNamed("Automatically check for updates").disabled).toBe(true);
    expect(switchNamed("Automatically download updates").disabled).toBe(true);
  });

  describe("shortcut recorder", () => {
    const field = (label: string) => screen.getByRole("button", { name: `${label} shortcut` });
    const recordingCalls = (fake: ReturnType<typeof started>) =>
      fake.calls.filter(([c]) => c === "set_shortcut_recording").map(([, a]) => a.active);
    async function recording() {
      const fake = started();
      fake.answer("set_setting", (args: Record<string, unknown>) => ({ ...base, [String(args.key)]: args.value }));
      fake.answer("shortcut_problems", []);
      render(<SettingsPage />);
      await settle();
      fireEvent.click(screen.getByRole("button", { name: "Shortcuts" }));
      await settle();
      fireEvent.click(field("Capture region"));
      await settle();
      return fake;
    }

    it("saves the binding the back end records and ends recording once", async () => {
      const fake = await recording();
      expect(field("Capture region").textContent).toBe("Press shortcut…");
      expect(screen.getByText(/Escape only cancels/)).toBeTruthy();
      const binding = { key_code: 21, modifiers: 4608, key_label: "4" };
      act(() => fake.emit("shortcut-recorded", binding, "settings"));
      await settle();
      expect(recordingCalls(fake)).toEqual([true, false]);
      expect(fake.calls.filter(([c]) => c === "set_setting").map(([, a]) => a)).toEqual([{ key: "capture_region_hot_key", value: binding }]);
      expect(field("Capture region").textContent).not.toBe("Press shortcut…");
      expect(field("Capture region").closest("[data-settings-label]")?.textContent).toContain("Clear");
    });

    it("cancels on Escape from the back end and on leaving the section, saving nothing", async () => {
      let fake = await recording();
      act(() => fake.emit("shortcut-recorded", null, "settings"));
      await settle();
      expect(recordingCalls(fake)).toEqual([true, false]);
      cleanup();
      fake = await recording();
      fireEvent.click(screen.getByRole("button", { name: "General" }));
      await settle();
      expect(recordingCalls(fake)).toEqual([true, false]);
      expect(fake.commands()).not.toContain("set_setting");
    });

    it("records keys the page sees itself and reports a refused start in the banner", async () => {
      const fake = await recording();
      fireEvent.keyDown(window, { key: "F5", code: "F5" });
      await settle();
      expect(fake.calls.filter(([c]) => c === "set_setting").map(([, a]) => a.value)).toEqual([{ key_code: 96, modifiers: 0, key_label: "F5" }]);
      fake.answer("set_shortcut_recording", (args: Record<string, unknown>) => {
        if (args.active) throw new Error("Focus Settings or Setup and finish voice capture before recording a shortcut.");
        return null;
      });
      fireEvent.click(field("Capture window"));
      await settle();
      expect(screen.getByRole("alert").textContent).toContain("Focus Settings or Setup");
      expect(field("Capture window").textContent).not.toBe("Preparing…");
    });

    it("leaves Escape and Ctrl+W to the recording: they cancel or are recorded, and the window stays", async () => {
      const fake = await recording();
      fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
      await settle();
      expect(field("Capture region").textContent).not.toBe("Press shortcut…");
      fireEvent.click(field("Capture window"));
      await settle();
      fireEvent.keyDown(window, { key: "w", code: "KeyW", ctrlKey: true, metaKey: true });
      await settle();
      expect(fake.calls.filter(([c]) => c === "set_setting").map(([, a]) => a.key)).toEqual(["capture_window_hot_key"]);
      expect(fake.commands()).not.toContain("shell:window.close");
    });

    it("shows unavailable shortcuts and tries them again", async () => {
      const fake = started();
      const problem = { action: "capture_region", binding: { key_code: 21, modifiers: 4608, key_label: "4" }, message: "taken", help: null };
      fake.answer("shortcut_problems", [problem]);
      fake.answer("retry_shortcuts", [problem]);
      render(<SettingsPage />);
      await settle();
      fireEvent.click(screen.getByRole("button", { name: "Shortcuts" }));
      await settle();
      expect(screen.getByText(/is unavailable$/)).toBeTruthy();
      expect(screen.queryByRole("button", { name: "Open keyboard settings" })).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await settle();
      expect(screen.getByText("Still unavailable. Free the key, then try again.")).toBeTruthy();
      act(() => fake.emit("shortcut-problems-changed", []));
      expect(screen.queryByText(/is unavailable$/)).toBeNull();
    });
  });
});
