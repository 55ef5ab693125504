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

  it("Play turns into Pause while it plays, and the playhead follows the playback inside the trim", async () => {
    const { player, played, paused } = mount(async () => {});
    let now = 0;
    let running = false;
    Object.defineProperty(player, "currentTime", { configurable: true, get: () => now, set: (t: number) => (now = t) });
    Object.defineProperty(player, "paused", { configurable: true, get: () => !running });
    played.mockImplementation(async () => {
      running = true;
      fireEvent.play(player);
    });
    paused.mockImplementation(() => {
      running = false;
      fireEvent.pause(player);
    });
    const playhead = screen.getByRole("slider", { name: "Playhead" });
    await act(async () => {
      fireEvent.click(screen.getByText("Play"));
    });
    expect(screen.getByText("Pause")).toBeTruthy();
    now = 1.2;
    fireEvent.timeUpdate(player);
    expect(playhead.getAttribute("aria-valuenow")).toBe("1.2");
    expect(playhead.style.left).toBe("40%");
    await act(async () => {
      fireEvent.click(screen.getByText("Pause"));
    });
    expect(paused).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Play")).toBeTruthy();

    // With the end at 2 s, playing on reaches it and stops there.
    await act(async () => {
      fireEvent.input(screen.getByLabelText("Trim end"), { target: { value: "2" } });
    });
    now = 1.5;
    await act(async () => {
      fireEvent.click(screen.getByText("Play"));
    });
    expect(now).toBe(1.5);
    now = 2.04;
    fireEvent.timeUpdate(player);
    expect(paused).toHaveBeenCalledTimes(2);
    expect(now).toBe(2);
    expect(screen.getByText("Play")).toBeTruthy();
    // Play again from the end of the trim starts at its beginning.
    await act(async () => {
      fireEvent.click(screen.getByText("Play"));
    });
    expect(now).toBe(0);
  });
});
