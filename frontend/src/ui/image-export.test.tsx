// The export dialog's remembered choice, its size wording, and the dialog against a
// scripted export: a cancelled save keeps it open and stores nothing.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { render as mount } from "preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatBytes, IMAGE_EXPORT_KEY, ImageExportDialog, readExportChoice } from "./image-export";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("the remembered export choice", () => {
  it.each([
    ["nothing stored", null, { format: "png", quality: 85 }],
    ["not JSON", "{png", { format: "png", quality: 85 }],
    ["quality 0", '{"format":"jpg","quality":0}', { format: "png", quality: 85 }],
    ["quality 85.5", '{"format":"jpg","quality":85.5}', { format: "png", quality: 85 }],
    ["a WebP format", '{"format":"webp","quality":70}', { format: "png", quality: 85 }],
    ["JPG without a quality", '{"format":"jpg"}', { format: "jpg", quality: 85 }],
    ["JPG at 40", '{"format":"jpg","quality":40}', { format: "jpg", quality: 40 }],
  ])("%s", (_, stored, expected) => {
    expect(readExportChoice(stored)).toEqual(expected);
  });
});

describe("size wording", () => {
  it.each([
    [999_400, "999 KB"],
    [999_600, "1.0 MB"],
    [100, "1 KB"],
    [12_345_678, "12.3 MB"],
  ])("%d bytes read About %s", (bytes, text) => {
    expect(formatBytes(bytes, "en")).toBe(text);
  });
});

describe("the export dialog", () => {
  it("keeps the quality across types, stays open on a cancelled save and remembers a finished one", async () => {
    const answers = [false, true];
    const onExport = vi.fn(async () => answers.shift());
    const onClose = vi.fn();
    render(<ImageExportDialog onExport={onExport} onClose={onClose} estimateBytes={async () => 999_600} />);
    expect(screen.getByText("Lossless, keeps transparency.")).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("export-estimate").textContent).toBe("About 1.0 MB"));
    fireEvent.click(screen.getByRole("radio", { name: "JPG" }));
    fireEvent.input(screen.getByRole("slider"), { target: { value: "40" } });
    fireEvent.click(screen.getByRole("radio", { name: "PNG" }));
    expect(screen.queryByRole("slider")).toBeNull();
    fireEvent.keyDown(screen.getByRole("radiogroup"), { key: "ArrowRight" });
    expect((screen.getByRole("slider") as HTMLInputElement).value).toBe("40");

    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(onExport).toHaveBeenCalledTimes(1));
    expect(onClose).not.toHaveBeenCalled();
    expect(localStorage.getItem(IMAGE_EXPORT_KEY)).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onExport).toHaveBeenLastCalledWith({ format: "jpg", quality: 40 });
    expect(JSON.parse(localStorage.getItem(IMAGE_EXPORT_KEY)!)).toEqual({ format: "jpg", quality: 40 });
  });

  it("closes on an Escape pressed as soon as it is drawn", () => {
    // Mounted without act(), so nothing waits for the effects that run after painting.
    const onClose = vi.fn();
    const root = document.body.appendChild(document.createElement("div"));
    mount(<ImageExportDialog onExport={async () => true} onClose={onClose} />, root);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    mount(null, root);
    root.remove();
  });

  it("shows the failure's sentence and stays open", async () => {
    const onClose = vi.fn();
    render(<ImageExportDialog onExport={async () => Promise.reject(new Error("The disk is full."))} onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The disk is full."));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByTestId("export-estimate")).toBeNull();
  });
});
