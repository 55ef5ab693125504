// The screenshot-folder import on the fake transport: the tour form finds new
// screenshots and imports them with the job's progress, a failed search is tried again,
// the switch saves the folder before turning saving on, and the Capture section searches
// a folder just chosen, keeping only the latest folder's answer.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../ipc/fake-transport";
import { setTransport } from "../ipc/transport";
import { parse } from "../records/schema";
import { SettingsSchema } from "../records/settings";
import { FRESH_SETTINGS_RECORD } from "../surfaces/settings/store";
import { openSection, settle as tick } from "../surfaces/settings/sectionTesting";
import { ScreenshotFolderImport } from "./ScreenshotImport";

const FOLDER = { path: "/home/u/Pictures/Screenshots", is_custom: false, is_protected: false };
const settings = parse(SettingsSchema, FRESH_SETTINGS_RECORD, "settings");
// The folder's answer, then the search's, then the import's steps.
const settle = async () => {
  for (let i = 0; i < 4; i++) await tick();
};

function report(request: { job_id: string; paths: string[] }) {
  return { job_id: request.job_id, imported: request.paths.length, skipped: 0, failed: 0, cancelled: false, items: [], flattened_directories: [], destination_folder_id: null, error: null };
}

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("ScreenshotFolderImport in the tour", () => {
  it("names the folder, finds what is new and imports it", async () => {
    const fake = installFakeTransport("onboarding");
    fake.answer("screenshot_folder", FOLDER);
    fake.answer("shell:path.home", "/home/u");
    fake.answer("find_screenshots", { paths: ["/home/u/Pictures/Screenshots/a.png", "/home/u/Pictures/Screenshots/b.png"], already_imported: 1 });
    let release: () => void = () => {};
    fake.answer("library_import_images", (args: Record<string, unknown>) => {
      const request = args.request as { job_id: string; paths: string[] };
      fake.emit("library-import-progress", { job_id: request.job_id, phase: "importing", current_path: null, completed: 1, total: 2, imported: 1, skipped: 0, failed: 0 });
      return new Promise((resolve) => (release = () => resolve(report(request))));
    });
    render(<ScreenshotFolderImport settings={settings} save={async () => {}} />);
    await settle();
    expect(screen.getByText("Screenshots")).toBeTruthy();
    expect(screen.getByText("~/Pictures/Screenshots")).toBeTruthy();
    expect(screen.getByText(/where your system saves screenshots/)).toBeTruthy();
    expect(fake.calls.find(([c]) => c === "find_screenshots")![1]).toEqual({ path: FOLDER.path });
    expect(screen.getByText("2 screenshots not in your Library yet")).toBeTruthy();
    expect(screen.getByText("1 screenshot here is already in your Library.")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Import 2 screenshots" }));
    await settle();
    expect(screen.getByText("Importing 1 of 2…")).toBeTruthy();
    const request = fake.calls.find(([c]) => c === "library_import_images")![1].request as Record<string, unknown>;
    expect(request.paths).toEqual(["/home/u/Pictures/Screenshots/a.png", "/home/u/Pictures/Screenshots/b.png"]);
    expect(request.destination).toEqual({ kind: "unfiled" });
    await act(async () => release());
    await settle();
    expect(screen.getByText("2 screenshots imported")).toBeTruthy();
    expect(screen.getByText("They’re in your library.")).toBeTruthy();
  });

  it("shows why a search failed and tries again", async () => {
    const fake = installFakeTransport("onboarding");
    fake.answer("screenshot_folder", { ...FOLDER, is_custom: true });
    fake.answer("find_screenshots", () => {
      throw new Error("This folder could not be read.");
    });
    render(<ScreenshotFolderImport settings={settings} save={async () => {}} />);
    await settle();
    expect(screen.getByText("/home/u/Pictures/Screenshots")).toBeTruthy();  // no home folder answered: in full
    expect(screen.getByText(/where you told your system to save screenshots/)).toBeTruthy();
    expect(screen.getByText("Couldn’t look in this folder")).toBeTruthy();
    expect(screen.getByText("This folder could not be read.")).toBeTruthy();
    fake.answer("find_screenshots", { paths: [], already_imported: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(screen.getByText("No screenshots here yet")).toBeTruthy();
  });

  it("saves the folder before turning saving on, and only turns it off", async () => {
    const fake = installFakeTransport("onboarding");
    fake.answer("screenshot_folder", FOLDER);
    fake.answer("find_screenshots", { paths: [], already_imported: 0 });
    const save = vi.fn(async () => {});
    const { rerender } = render(<ScreenshotFolderImport settings={settings} save={save} />);
    await settle();
    const toggle = () => screen.getByRole("switch", { name: "Save new captures here too" });
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle());
    await settle();
    expect(save.mock.calls).toEqual([
      ["screenshot_save_directory", FOLDER.path],
      ["save_captures_to_folder", true],
    ]);
    save.mockClear();
    rerender(<ScreenshotFolderImport settings={{ ...settings, save_captures_to_folder: true, screenshot_save_directory: FOLDER.path }} save={save} />);
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle());
    await settle();
    expect(save.mock.calls).toEqual([["save_captures_to_folder", false]]);
  });

  it("waits for Find screenshots before looking in a protected folder", async () => {
    const fake = installFakeTransport("onboarding");
    fake.answer("screenshot_folder", { ...FOLDER, is_protected: true });
    fake.answer("find_screenshots", { paths: [], already_imported: 0 });
    render(<ScreenshotFolderImport settings={settings} save={async () => {}} />);
    await settle();
    expect(screen.getByText("Screenshots already there")).toBeTruthy();
    expect(fake.commands()).not.toContain("find_screenshots");
    fireEvent.click(screen.getByRole("button", { name: "Find screenshots" }));
    await settle();
    expect(fake.commands()).toContain("find_screenshots");
    expect(screen.getByText("No screenshots here yet")).toBeTruthy();
  });

  it("shows a refused folder's sentence and leaves saving off", async () => {
    const fake = installFakeTransport("onboarding");
    fake.answer("screenshot_folder", FOLDER);
    fake.answer("find_screenshots", { paths: [], already_imported: 0 });
    const save = vi.fn(async (key: string) => {
      if (key === "screenshot_save_directory") throw new Error("Choose a folder Quorbit can write to.");
    });
    render(<ScreenshotFolderImport settings={settings} save={save} />);
    await settle();
    fireEvent.click(screen.getByRole("switch", { name: "Save new captures here too" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Choose a folder Quorbit can write to.");
    expect(save.mock.calls.map(([key]) => key)).toEqual(["screenshot_save_directory"]);
  });

  it("says when there is no screenshots folder", async () => {
    const fake = installFakeTransport("onboarding");
    fake.answer("screenshot_folder", null);
    render(<ScreenshotFolderImport settings={settings} save={async () => {}} />);
    await settle();
    expect(screen.getByText("This computer has no screenshots folder to bring in. You can import images from the Library any time.")).toBeTruthy();
    expect(fake.commands()).not.toContain("find_screenshots");
  });
});

describe("the Capture section after Choose…", { timeout: 20_000 }, () => {
  it("searches the chosen folder and keeps only the latest folder's answer", async () => {
    const answers = new Map<string, (v: unknown) => void>();
    let chosen = "/home/u/Old";
    const fake = await openSection("Capture", {}, (f) => {
      f.answer("choose_screenshot_save_directory", () => ({ ...FRESH_SETTINGS_RECORD, screenshot_save_directory: chosen }));
      f.answer("find_screenshots", (args: Record<string, unknown>) => new Promise((resolve) => answers.set(String(args.path), resolve)));
    });
    expect(fake.commands()).not.toContain("find_screenshots");
    fireEvent.click(screen.getByRole("button", { name: "Choose…" }));
    await settle();
    expect(screen.getByText("Looking for screenshots…")).toBeTruthy();
    chosen = "/home/u/New";
    fireEvent.click(screen.getByRole("button", { name: "Choose…" }));
    await settle();
    await act(async () => answers.get("/home/u/Old")!({ paths: ["/home/u/Old/Screenshot 1.png"], already_imported: 0 }));
    await settle();
    expect(screen.queryByText(/already there/)).toBeNull();
    await act(async () => answers.get("/home/u/New")!({ paths: [], already_imported: 4 }));
    await settle();
    expect(screen.getByText("Already in your Library")).toBeTruthy();
    expect(screen.getByText("The 4 screenshots here were imported before.")).toBeTruthy();
  });

  it("shows nothing when the chosen folder holds no screenshots", async () => {
    await openSection("Capture", {}, (f) => {
      f.answer("choose_screenshot_save_directory", () => ({ ...FRESH_SETTINGS_RECORD, screenshot_save_directory: "/home/u/Empty" }));
      f.answer("find_screenshots", { paths: [], already_imported: 0 });
    });
    fireEvent.click(screen.getByRole("button", { name: "Choose…" }));
    await settle();
    expect(screen.queryByText("No screenshots here yet")).toBeNull();
    expect(screen.queryByText("Looking for screenshots…")).toBeNull();
  });
});
