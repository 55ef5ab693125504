// Creating a share link from a surface (editor, library, text editor): the one-time
// consent dialog, then one notice "share-link" that each step replaces: progress, the
// link copied or created, or the failure with "Try Again".
import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";
import { errorMessage } from "../ipc/bridge";
import type { ShareLinks } from "../ipc/share";
import { dialogOrder } from "../platform/conventions";
import { ShareResultSchema } from "../records/capture";
import { parse } from "../records/schema";
import { readStorage, writeStorage } from "../shell/storage";
import { Button } from "./controls";
import { expiryText, type Notice } from "./notices";

export const SHARING_CONSENT_KEY = "quorbit.sharing.consented";
const NOTICE_ID = "share-link";
const NO_SENTENCE = "Check your connection and try again. Your item is still on this device.";

export type ShareKind = "image" | "text";

interface NoticeSink {
  show(notice: Notice): string;
}

type Create = () => Promise<unknown>;

export function ShareConsentDialog({
  kind,
  onCancel,
  onConfirm,
}: {
  kind: ShareKind;
  onCancel: () => void;
  onConfirm: (dontAskAgain: boolean) => void;
}) {
  const [dontAsk, setDontAsk] = useState(true);
  // Listening before the dialog is first painted: an Escape pressed as soon as it shows closes it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onCancel();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onCancel]);
  const what = kind === "text" ? "this text" : "the finished image";
  const stays =
    kind === "text" ? "Source details stay on this device." : "Your original, edit history and captured text stay on this device.";
  const cancel = (
    <Button key="cancel" variant="outline" onClick={onCancel}>
      Cancel
    </Button>
  );
  const confirm = (
    <Button key="confirm" onClick={() => onConfirm(dontAsk)}>
      Create Link
    </Button>
  );
  return (
    <div class="tm-dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onCancel()}>
      <div class="tm-dialog" role="dialog" aria-modal="true" aria-labelledby="tm-share-consent-title">
        <h2 id="tm-share-consent-title" class="tm-dialog-title">
          Create a share link?
        </h2>
        <p class="tm-dialog-text">
          Quorbit uploads {what} and copies a link. Anyone with the link can view and download it until the link
          expires.
        </p>
        <p class="tm-dialog-text">{stays} Stop sharing anytime from Shared in the Library.</p>
        <label class="tm-dialog-check">
          <input type="checkbox" checked={dontAsk} onChange={(e) => setDontAsk(e.currentTarget.checked)} />
          Don’t ask again
        </label>
        <div class="tm-dialog-footer">{dialogOrder(cancel, [confirm])}</div>
      </div>
    </div>
  );
}

export function useShareLink(bridge: ShareLinks, notices: NoticeSink) {
  const [isSharing, setSharing] = useState(false);
  const [asking, setAsking] = useState<{ kind: ShareKind; create: Create } | null>(null);
  const running = useRef(false);

  const start = useCallback(
    async (create: Create) => {
      if (running.current) return;
      running.current = true;
      setSharing(true);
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
                  (error) =>
                    notices.show({ id: NOTICE_ID, tone: "error", title: "Couldn’t copy the link", description: errorMessage(error) }),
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
        running.current = false;
        setSharing(false);
      }
    },
    [bridge, notices],
  );

  const share = useCallback(
    (create: Create, kind: ShareKind = "image") => {
      if (running.current) return;
      if (readStorage(SHARING_CONSENT_KEY) === "1") void start(create);
      else setAsking({ kind, create });
    },
    [start],
  );

  const cancel = useCallback(() => setAsking(null), []);
  const dialog = asking ? (
    <ShareConsentDialog
      kind={asking.kind}
      onCancel={cancel}
      onConfirm={(dontAsk) => {
        if (dontAsk) writeStorage(SHARING_CONSENT_KEY, "1");
        setAsking(null);
        void start(asking.create);
      }}
    />
  ) : null;

  return { share, isSharing, isAsking: asking !== null, dialog };
}
