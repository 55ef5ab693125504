// The settings' import from Ostrand outside the component: whether Ostrand's data is on
// this computer (read once while the row is shown), what to import, and the import's
// own report.
import { createOstrandBridge, readAvailability, type OstrandBridge } from "../../ipc/ostrand";
import type { OstrandAvailability, OstrandScope } from "../../records/library";
import { stateStore, withActions } from "../stores";

export interface OstrandState {
  availability: OstrandAvailability | null;
  scope: OstrandScope;
  message: string | null;
  busy: boolean;
}

export function createOstrandStore(bridge: OstrandBridge = createOstrandBridge(), showError: (error: unknown) => void = () => {}) {
  const store = stateStore<OstrandState>({ availability: null, scope: "clipboard_and_library", message: null, busy: false });
  let live = false;

  // What an import sends: the chosen scope when both are there, else what there is.
  const sentScope = (): OstrandScope => {
    const { availability, scope } = store.state;
    if (availability?.clipboard && availability.library_items > 0) return scope;
    return availability && availability.library_items > 0 ? "clipboard_and_library" : "clipboard";
  };

  return withActions(store, {
    sentScope,
    choose(scope: OstrandScope) {
      store.set({ scope });
    },
    async run() {
      store.set({ busy: true });
      try {
        const report = await bridge.importOstrand(sentScope());
        if (live) store.set({ message: report.message });
      } catch (error) {
        showError(error);
      } finally {
        if (live) store.set({ busy: false });
      }
    },
    start(): () => void {
      live = true;
      const stop = readAvailability(bridge, (availability) => store.set({ availability }));
      return () => {
        live = false;
        stop();
      };
    },
  });
}

export type OstrandStore = ReturnType<typeof createOstrandStore>;
