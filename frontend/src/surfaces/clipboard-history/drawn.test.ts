// The palette page's drawn watch against frames and tasks the test runs by hand.
import { describe, expect, it } from "vitest";
import { createDrawnWatch } from "./drawn";

function harness() {
  let frames: Array<() => void> = [];
  let tasks: Array<() => void> = [];
  const root = document.createElement("div");
  const watch = createDrawnWatch(
    root,
    (callback) => void frames.push(callback),
    (callback) => void tasks.push(callback),
  );
  const flush = async () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  return {
    root,
    watch,
    // Runs the frames asked for so far (a frame asked for by one of them waits for the next).
    async frame() {
      const due = frames;
      frames = [];
      due.forEach((f) => f());
      await flush();
    },
    async task() {
      const due = tasks;
      tasks = [];
      due.forEach((t) => t());
      await flush();
    },
    flush,
  };
}

describe("the palette page's drawn watch", () => {
  it("answers at once when the document has not changed since it was drawn", async () => {
    const h = harness();
    h.root.textContent = "an older entry";
    await h.flush();
    await h.frame();
    await h.frame();
    let drawn = false;
    void h.watch.drawn().then(() => (drawn = true));
    await h.task();
    expect(drawn).toBe(true);
  });

  it("waits two frames after a change, and counts a change made while it waited", async () => {
    const h = harness();
    let drawn = false;
    h.root.textContent = "the newest entry";
    void h.watch.drawn().then(() => (drawn = true));
    await h.task();
    await h.frame();
    expect(drawn).toBe(false);
    h.root.setAttribute("class", "is-selected");
    await h.flush();
    await h.frame();
    expect(drawn).toBe(true);

    // The later change is drawn only two frames after it was made.
    drawn = false;
    void h.watch.drawn().then(() => (drawn = true));
    await h.task();
    expect(drawn).toBe(false);
    await h.frame();
    expect(drawn).toBe(true);
  });
});
