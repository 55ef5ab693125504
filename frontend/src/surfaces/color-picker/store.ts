// The colour picker's state: the frozen display of the current pick (named by its
// generation), the pointer, the loupe's zoom, and the pick or the cancel. The page
// answers "picker_ready" once it has drawn (or failed), so the panel shows either way.
import { errorMessage } from "../../ipc/bridge";
import { stateStore, withActions } from "../stores";
import type { ColorPickerBridge } from "./bridge";
import { nextZoom, ZOOM_START } from "./picker";

export interface Shown {
  generation: number;
  width: number;
  height: number;
  bytes: Uint8Array;
}

export interface ColorPickerState {
  session: Shown | null;
  error: string | null;
  pointer: { x: number; y: number } | null;
  zoom: number;
  finishing: boolean;
}

// Where the page draws the display: a canvas, emptied when the pick closes.
export interface PickerDisplay {
  show(bytes: Uint8Array, width: number, height: number): void;
  clear(): void;
}

// Resolves after n animation frames: by the second, the frame that shows what was set
// before has been painted. The panel is staged on the screen under a cover of the same
// picture, so its page draws as it will be seen, and the cover goes only once this page
// says it is ready.
const frames = (n: number) =>
  new Promise<void>((resolve) => {
    const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(n);
  });

export function createColorPickerStore(bridge: ColorPickerBridge, display: PickerDisplay, focus: () => void = () => window.focus()) {
  const store = stateStore<ColorPickerState>({ session: null, error: null, pointer: null, zoom: ZOOM_START, finishing: false });
  // Every opening gets a number; a later opening or the close outdates the one running.
  let load = 0;
  let finishing = false;
  const fail = (e: unknown) => store.set({ error: errorMessage(e) });

  async function open() {
    const first = await bridge.info();
    if (!first || first.generation === store.state.session?.generation) return;
    const mine = ++load;
    store.set({ session: null, pointer: null, error: null });
    try {
      const reply = await bridge.pixels(first.generation);
      if (mine !== load) return;
      const bytes = reply instanceof Uint8Array ? reply : null;
      if (!bytes || bytes.length !== first.width * first.height * 4)
        throw new Error("The display image could not be loaded. Press Escape to cancel and try again.");
      display.show(bytes, first.width, first.height);
      // The loupe shows at once where the pointer was at the key, then follows it to
      // where it is now.
      store.set({
        session: { generation: first.generation, width: first.width, height: first.height, bytes },
        pointer: first.pointer,
      });
      const again = await bridge.info();
      if (mine === load && again && again.generation === first.generation) store.set({ pointer: again.pointer });
    } catch (e) {
      if (mine === load) fail(e);
    }
    if (mine !== load) return;
    await frames(2);
    await bridge.ready(first.generation).catch((e) => console.warn("picker_ready", e));
    focus();
  }

  function closed() {
    load += 1;
    store.set({ session: null, pointer: null, error: null });
    display.clear();
  }

  const self = withActions(store, {
    start(): () => void {
      void open().catch(fail);
      const offs = [
        bridge.on("color-picker-open", () => applyEvent(self, "color-picker-open")),
        bridge.on("color-picker-closed", () => applyEvent(self, "color-picker-closed")),
      ];
      return () => offs.forEach((off) => off());
    },
    open: () => open().catch(fail),
    closed,
    pointTo(pointer: { x: number; y: number }) {
      store.set({ pointer });
    },
    zoomBy(deltaY: number) {
      store.set({ zoom: nextZoom(store.state.zoom, deltaY) });
    },
    cancel() {
      void bridge.cancel(store.state.session?.generation ?? null).catch(fail);
    },
    // Picks the pixel of the display under a click; one pick at a time.
    async pick(pixel: { x: number; y: number }) {
      const s = store.state.session;
      if (!s || finishing) return;
      finishing = true;
      store.set({ finishing: true });
      try {
        await bridge.finish(s.generation, pixel.x, pixel.y);
      } catch (e) {
        fail(e);
      } finally {
        finishing = false;
        store.set({ finishing: false });
      }
    },
  });
  return self;
}

export type ColorPickerStore = ReturnType<typeof createColorPickerStore>;

// The back end's events for this window: a new pick opens, or the pick closed.
export function applyEvent(store: ColorPickerStore, name: string): void {
  if (name === "color-picker-open") void store.open();
  else if (name === "color-picker-closed") store.closed();
}
