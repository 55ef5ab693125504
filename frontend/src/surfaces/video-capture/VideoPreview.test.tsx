import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { VideoPreview } from "./VideoPreview";

const video = { id: "v1", path: "/l/v1.mp4", url: "quorbit-video://localhost/t/v1/h/video", posterUrl: null, width: 280, height: 210, durationSeconds: 3 };

function mount(play: () => Promise<void>) {
  const played = vi.fn(play);
  const paused = vi.fn();
  Object.defineProperty(HTMLMediaElement.prototype, "play", { configurable: true, value: played });
  Object.defineProperty(HTMLMediaElement.prototype, "pause", { configurable: true, value: paused });
  const none = async () => null;
  const { container } = render(<VideoPreview video={video} busy={false} onExport={none} onDrag={none} onReveal={none} onLibrary={none} />);
  return { player: container.querySelector("video")!, played, paused };
}

afterEach(cleanup);

describe("VideoPreview playback", () => {
  it.each([
    [4, "This recording can’t be played: no video decoder for it is installed on this computer."],
    [3, "This recording can’t be played: its video could not be decoded."],
    [2, "This recording can’t be played: its file could not be read."],
  ])("a media error %i is said in a sentence", (code, sentence) => {
    const { player } = mount(async () => {});
    Object.defineProperty(player, "error", { configurable: true, value: { code } });
    fireEvent.error(player);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
  });

  it("a refused play is said; a play cut short by a pause is not", async () => {
    const refusal = Object.assign(new Error("The operation is not supported"), { name: "NotSupportedError" });
    let refuse: Error = refusal;
    const { played } = mount(() => Promise.reject(refuse));
    await act(async () => {
      fireEvent.click(screen.getByText("Play"));
    });
    expect(played).toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe("This recording can’t be played: The operation is not supported.");
    refuse = Object.assign(new Error("interrupted"), { name: "AbortError" });
    await act(async () => {
      fireEvent.click(screen.getByText("Play"));
    });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the space bar plays and pauses, but not while a field or a button has the keyboard", async () => {
    const { player, played, paused } = mount(async () => {});
    Object.defineProperty(player, "paused", { configurable: true, get: () => played.mock.calls.length === paused.mock.calls.length });
    await act(async () => {
      fireEvent.keyDown(window, { key: " " });
    });
    expect(played).toHaveBeenCalledTimes(1);
    await act(async () => {
      fireEvent.keyDown(window, { key: " " });
    });
    expect(paused).toHaveBeenCalledTimes(1);
    screen.getByLabelText("Start").focus();
    await act(async () => {
      fireEvent.keyDown(window, { key: " " });
    });
    screen.getByText("Reveal").focus();
    await act(async () => {
      fireEvent.keyDown(window, { key: " " });
    });
    expect(played).toHaveBeenCalledTimes(1);
    expect(paused).toHaveBeenCalledTimes(1);
  });
});
