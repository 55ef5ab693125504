// The share flow's state outside the components: whether it is asking for consent (and
// what for), whether a link is being made, and the one notice "share-link" that each
// step replaces: progress, the link copied or created, or the failure with "Try Again".
import { errorMessage } from "../ipc/bridge";
import type { ShareLinks } from "../ipc/share";
import { ShareResultSchema } from "../records/capture";
import { parse } from "../records/schema";
import { readStorage, writeStorage } from "../shell/storage";
import { stateStore, withActions } from "../surfaces/stores";
import { expiryText, type Notice } from "./notices";

export const SHARING_CONSENT_KEY = "quorbit.sharing.consented";
const NOTICE_ID = "share-link";
const NO_SENTENCE = "Check your connection and try again. Your item is still on this device.";

export type ShareKind = "image" | "text";

export interface NoticeSink {
  show(notice: Notice): string;
}

type Create = () => Promise<unknown>;

export interface ShareLinkState {
  asking: { kind: ShareKind; create: Create } | null;
  sharing: boolean;
}

export function createShareLinkStore(bridge: ShareLinks, notices: NoticeSink) {
  const store = stateStore<ShareLinkState>({ asking: null, sharing: false });
  let running = false;

  async function start(create: Create) {
    if (running) return;
    running = true;
    store.set({ sharing: true });
    notices.show({ id: NOTICE_ID, tone: "progress", title: "Creating link…", description: "Uploading to Quorbit" });
    try {
      const share = parse(ShareResultSchema, await create(), "share");
      const expiry = () => expiryText(share.expires_at, Date.now());
      if (share.copied) {
        notices.show({
          id: NOTICE_ID,
          tone: "success",
          title: "Link copied",
          description: `${expiry()}. Anyone with the link can view it.`,
          action: {
            label: "Open in Browser",
            onSelect: () =>
              void bridge.open(share.id).catch((error) =>
                notices.show({ id: NOTICE_ID, tone: "error", title: "Couldn’t open the link", description: errorMessage(error) }),
              ),
          },
        });
      } else {
        notices.show({
          id: NOTICE_ID,
          tone: "info",
          title: "Link created",
          description: `${expiry()}. It couldn’t be copied automatically.`,
          action: {
            label: "Copy Link",
            onSelect: () =>
              void bridge.copy(share.id).then(
                () => notices.show({ id: NOTICE_ID, tone: "success", title: "Link copied", description: `${expiry()}.` }),
                (error) => notices.show({ id: NOTICE_ID, tone: "error", title: "Couldn’t copy the link", description: errorMessage(error) }),
              ),
          },
        });
      }
    } catch (error) {
      notices.show({
        id: NOTICE_ID,
        tone: "error",
        title: "Couldn’t create a link",
        description: errorMessage(error, NO_SENTENCE),
        action: { label: "Try Again", onSelect: () => void start(create) },
      });
    } finally {
      running = false;
      store.set({ sharing: false });
    }
  }

  return withActions(store, {
    // Makes a link at once once the user has agreed not to be asked again; else asks.
    share(create: Create, kind: ShareKind = "image") {
      if (running) return;
      if (readStorage(SHARING_CONSENT_KEY) === "1") void start(create);
      else store.set({ asking: { kind, create } });
    },
    cancel() {
      store.set({ asking: null });
    },
    confirm(dontAskAgain: boolean) {
      const asking = store.state.asking;
      if (!asking) return;
      if (dontAskAgain) writeStorage(SHARING_CONSENT_KEY, "1");
      store.set({ asking: null });
      void start(asking.create);
    },
  });
}

export type ShareLinkStore = ReturnType<typeof createShareLinkStore>;
