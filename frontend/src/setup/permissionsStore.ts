// The permissions panel's state outside the component: the record read on opening, every
// 2 seconds while the page is visible and when the window gains focus (overlapping reads
// skipped), and one request at a time, the row asked for kept for the summary.
import { errorMessage, invoke, isNative } from "../ipc/bridge";
import { parse } from "../records/schema";
import { SetupPermissionsSchema, type SetupPermissions } from "../records/setup";
import { stateStore, withActions } from "../surfaces/stores";
import type { PermissionRow } from "./permissions";

export const POLL_MS = 2000;

export interface PermissionsBridge {
  native: boolean;
  read(): Promise<unknown>;
  request(permission: PermissionRow): Promise<unknown>;
}

export function createPermissionsBridge(): PermissionsBridge {
  return {
    native: isNative(),
    read: () => invoke("get_setup_permissions"),
    request: (permission) => invoke("request_setup_permission", { permission }),
  };
}

export interface PermissionsState {
  record: SetupPermissions | null;
  loadError: string | null;
  requesting: PermissionRow | null;
  asked: PermissionRow | null;
  requestError: string | null;
}

export function createPermissionsStore(bridge: PermissionsBridge) {
  const store = stateStore<PermissionsState>({ record: null, loadError: null, requesting: null, asked: null, requestError: null });
  let reading = false;

  async function read() {
    if (!bridge.native || reading) return;
    reading = true;
    try {
      store.set({ record: parse(SetupPermissionsSchema, await bridge.read(), "get_setup_permissions"), loadError: null });
    } catch (e) {
      store.set({ loadError: errorMessage(e) });
    } finally {
      reading = false;
    }
  }

  return withActions(store, {
    native: bridge.native,
    read,
    start(): () => void {
      void read();
      const timer = setInterval(() => {
        if (document.visibilityState !== "hidden") void read();
      }, POLL_MS);
      const onFocus = () => void read();
      window.addEventListener("focus", onFocus);
      return () => {
        clearInterval(timer);
        window.removeEventListener("focus", onFocus);
      };
    },
    async request(row: PermissionRow) {
      if (store.state.requesting) return;
      store.set({ requesting: row, requestError: null });
      try {
        await bridge.request(row);
        store.set({ asked: row });
      } catch (e) {
        store.set({ requestError: errorMessage(e) });
      } finally {
        store.set({ requesting: null });
        await read();
      }
    },
  });
}

export type PermissionsStore = ReturnType<typeof createPermissionsStore>;
