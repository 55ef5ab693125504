// Whether the palette page's document is drawn as it is now. A change of the document
// (seen by a mutation observer) is painted in the next frame and has reached the window
// by the time the frame after that begins; a document that has not changed since its
// last change was drawn needs no frame at all. That is the common showing: the hidden
// palette draws its list as the history changes, and a showing's reset changes nothing
// in the document when the hidden page was reset already.
export type FrameRequest = (callback: () => void) => void;
export type TaskRequest = (callback: () => void) => void;

const animationFrame: FrameRequest = (callback) => void requestAnimationFrame(() => callback());
const nextTask: TaskRequest = (callback) => void setTimeout(callback, 0);

export function createDrawnWatch(root: Node, frame: FrameRequest = animationFrame, task: TaskRequest = nextTask) {
  let changes = 0; // changes seen so far, numbered
  let drawnUpTo = 0; // every change up to this one is on the window
  let waiters: Array<{ upTo: number; resolve: () => void }> = [];

  const observer = new MutationObserver(() => {
    const change = ++changes;
    frame(() =>
      frame(() => {
        drawnUpTo = Math.max(drawnUpTo, change);
        waiters = waiters.filter((w) => (w.upTo <= drawnUpTo ? (w.resolve(), false) : true));
      }),
    );
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });

  return {
    // Settles once the document as it is after the renders already asked for is drawn.
    async drawn(): Promise<void> {
      // Renders run as microtasks and the observer hears of their changes in one: a task
      // later both have happened.
      await new Promise<void>((resolve) => task(resolve));
      const upTo = changes;
      if (upTo <= drawnUpTo) return;
      await new Promise<void>((resolve) => waiters.push({ upTo, resolve }));
    },
    stop() {
      observer.disconnect();
      waiters.forEach((w) => w.resolve());
      waiters = [];
    },
  };
}
