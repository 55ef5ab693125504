// The video window's state outside the page: the back end's status polled every 500 ms
// after each answer (a reply to a poll that started before or during an action is
// dropped, so the action's own reply wins), the sources, the camera permission asked on
// opening, every 2 s and when the window gains focus, and one action at a time, its
// failure shown. Every decision is the back end's.
import { errorMessage } from "../../ipc/bridge";
import { DEFAULT_OPTIONS, type Options, type Sources, type Status } from "../../records/video";
import { platformConventions } from "../../platform/conventions";
import { stateStore, withActions } from "../stores";
import type { VideoBridge } from "./bridge";

export const POLL_MS = 500;
export const CAMERA_MS = 2000;
export const SAMPLE_MESSAGE = "Record and export videos in the Quorbit desktop app.";

export interface VideoState {
  status: Status | null;
  sources: Sources | null;
  error: string | null;
  busy: boolean;
  note: string | null;
  camera: string | null;
}

// The options as shown: the first display stands in while none is chosen.
export function withDisplay(options: Options, sources: Sources | null): Options {
  if (options.displayId !== null || !sources?.displays.length) return options;
  return { ...options, displayId: sources.displays[0].id };
}

export function createVideoStore(bridge: VideoBridge) {
  const store = stateStore<VideoState>({ status: null, sources: null, error: null, busy: false, note: null, camera: null });
  const native = bridge.native;
  let actions = 0;

  const options = () => withDisplay(store.state.status?.options ?? DEFAULT_OPTIONS, store.state.sources);

  // One action at a time: the controls are off meanwhile, and its failure is shown.
  async function act(run: () => Promise<void>) {
    if (store.state.busy) return;
    actions += 1;
    store.set({ busy: true, error: null, note: null });
    try {
      if (!native) throw new Error(SAMPLE_MESSAGE);
      await run();
    } catch (e) {
      store.set({ error: errorMessage(e) });
    } finally {
      actions += 1;
      store.set({ busy: false });
    }
  }
  const setStatus = (status: Status) => store.set({ status });
  const control = (action: string, muted?: boolean) =>
    act(async () => {
      await bridge.control(action, muted);
      setStatus(await bridge.status());
    });

  return withActions(store, {
    native,
    options,
    start(): () => void {
      if (!native) return () => {};
      let stopped = false;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const poll = async () => {
        const seen = actions;
        try {
          const next = await bridge.status();
          if (!stopped && seen === actions) setStatus(next);
        } catch (e) {
          if (!stopped && seen === actions) store.set({ error: errorMessage(e) });
        }
        if (!stopped) timer = setTimeout(poll, POLL_MS);
      };
      void poll();
      void bridge.sources().then(
        (sources) => store.set({ sources }),
        (e) => store.set({ error: errorMessage(e) }),
      );
      const ask = () => void bridge.cameraPermission().then((camera) => store.set({ camera }), () => store.set({ camera: null }));
      ask();
      const camera = setInterval(ask, CAMERA_MS);
      window.addEventListener("focus", ask);
      return () => {
        stopped = true;
        clearTimeout(timer);
        clearInterval(camera);
        window.removeEventListener("focus", ask);
        void bridge.test("microphone", false).catch((e) => console.error(e));
        void bridge.test("camera", false).catch((e) => console.error(e));
      };
    },
    dismissError: () => store.set({ error: null }),
    configure: (next: Options) => act(async () => setStatus(await bridge.configure(next))),
    control,
    refreshSources: () => act(async () => store.set({ sources: await bridge.sources() })),
    selectArea: () =>
      act(async () => {
        const area = await bridge.selectArea();
        if (!area) return;
        setStatus(await bridge.configure({ ...options(), target: "area", region: area.region, displayId: area.displayId }));
      }),
    test: (kind: "microphone" | "camera", enabled: boolean) => act(async () => setStatus(await bridge.test(kind, enabled))),
    record: () =>
      act(async () => {
        await bridge.start(options());
        setStatus(await bridge.status());
      }),
    discard: (id: string) =>
      act(async () => {
        setStatus(await bridge.discard(id));
        const trash = platformConventions().trash;
        store.set({ note: `Recording ${trash.moved}. You can restore it ${trash.fromLibrary}.` });
      }),
    exportVideo: bridge.exportVideo,
    drag: bridge.drag,
    reveal: bridge.reveal,
    openLibrary: bridge.openLibrary,
  });
}

export type VideoStore = ReturnType<typeof createVideoStore>;
