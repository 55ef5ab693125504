// Creating a share link from a surface (editor, library, text editor): the one-time
// consent dialog, then one notice "share-link" that each step replaces: progress, the
// link copied or created, or the failure with "Try Again" (the flow is shareLinkStore.ts).
import { useLayoutEffect, useMemo, useState } from "preact/hooks";
import type { ShareLinks } from "../ipc/share";
import { dialogOrder } from "../platform/conventions";
import { useStoreChanges } from "../surfaces/stores";
import { Button } from "./controls";
import { createShareLinkStore, type NoticeSink, type ShareKind } from "./shareLinkStore";

export { SHARING_CONSENT_KEY } from "./shareLinkStore";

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

// The share flow of one surface: its store for the surface's life, and the consent
// dialog while it asks. The surface's notices object is new on every draw; its `show`
// stays the same, so the store is kept.
export function useShareLink(bridge: ShareLinks, notices: NoticeSink) {
  const show = notices.show;
  const store = useMemo(() => createShareLinkStore(bridge, { show }), [bridge, show]);
  useStoreChanges(store);
  const { asking, sharing } = store.state;
  const dialog = asking ? <ShareConsentDialog kind={asking.kind} onCancel={store.cancel} onConfirm={store.confirm} /> : null;
  return { share: store.share, isSharing: sharing, isAsking: asking !== null, dialog };
}
