import { render, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { ScrollCaptureBar } from "./ScrollCaptureSurface";
import { createBarController, type BarBridge, type Snapshot } from "./store";

const ready: Snapshot = {
  phase: "ready",
  mode: "automatic",
  width: 600,
  height: 700,
  frames: 0,
  previewDataUrl: "data:image/png;base64,AAAA",
  message: "m",
  canAuto: false,
  needsHelp: false,
};

const bridge = (snapshot: Snapshot): BarBridge => ({
  get: async () => snapshot,
  control: async () => {},
  resize: async () => {},
  openAccessibility: async () => {},
  listen: async () => () => {},
});

describe("the bar page", () => {
  it("shows the start hint, the Accessibility hint and Start in manual", async () => {
    const bar = createBarController(bridge(ready));
    render(<ScrollCaptureBar bar={bar} />);
    expect(await screen.findByText("Start at the top. Keep fixed headers and scrollbars outside your selection."))
      .toBeTruthy();
    expect(screen.getByText(/Auto needs Accessibility permission\. Start in Manual/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Start" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Auto" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Manual" }).getAttribute("aria-pressed")).toBe("true");
    bar.dispose();
  });
});
