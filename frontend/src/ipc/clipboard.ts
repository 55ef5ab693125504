// The clipboard-history bridge (the palette, the library's clipboard view) and the
// clipboard helpers of the settings screen. Registrations are for any window and are
// disposal-safe: their removers work at once, even before the registration completes.
import { fileUrl, invoke, invokeChecked, listenUntilDisposed } from "./bridge";
import {
  ClipboardChangeSchema,
  ClipboardDetailSchema,
  ClipboardPageSchema,
  PasteOutcomeSchema,
  PickedApplicationSchema,
  SaveOutcomeSchema,
  type ClipboardDetail,
  type ClipboardPage,
  type PasteOutcome,
  type PickedApplication,
  type SaveOutcome,
} from "../records/clipboard";
import { attempt, nullable, text } from "../records/schema";

export type ClipboardFilter = string | null;

// An application's icon as an address an image can load, or null (no icon, or the
// question failed).
async function fetchAppIcon(bundleId: string): Promise<string | null> {
  try {
    const path = await invoke("clipboard_history_app_icon", { bundleId });
    return typeof path === "string" && path ? fileUrl(path) : null;
  } catch {
    return null;
  }
}

export function createClipboardBridge() {
  // Asked at most once per application for the bridge's life, a null answer included.
  const icons = new Map<string, Promise<string | null>>();
  return {
    query(query: string, filter: ClipboardFilter, limit = 200): Promise<ClipboardPage> {
      return invokeChecked("clipboard_history_query", { query, filter, limit }, ClipboardPageSchema);
    },
    detail(id: string, reveal: boolean): Promise<ClipboardDetail> {
      return invokeChecked("clipboard_history_detail", { id, reveal }, ClipboardDetailSchema);
    },
    paste(id: string, reveal: boolean): Promise<PasteOutcome> {
      return invokeChecked("clipboard_history_paste", { id, reveal }, PasteOutcomeSchema);
    },
    copy: (id: string, reveal: boolean) => invoke<void>("clipboard_history_copy", { id, reveal }),
    openAccessibilitySettings: () => invoke<void>("clipboard_history_open_accessibility_settings"),
    setPinned: (id: string, pinned: boolean) => invoke<void>("clipboard_history_set_pinned", { id, pinned }),
    remove: (id: string) => invoke<void>("clipboard_history_delete", { id }),
    saveToLibrary(id: string): Promise<SaveOutcome> {
      return invokeChecked("clipboard_history_save_to_library", { id }, SaveOutcomeSchema);
    },
    edit(id: string): Promise<SaveOutcome> {
      return invokeChecked("clipboard_history_edit", { id }, SaveOutcomeSchema);
    },
    appIcon(bundleId: string): Promise<string | null> {
      let icon = icons.get(bundleId);
      if (!icon) {
        icon = fetchAppIcon(bundleId);
        icons.set(bundleId, icon);
      }
      return icon;
    },
    dismiss: () => invoke<void>("clipboard_palette_dismiss"),
    onShown: (callback: () => void) => listenUntilDisposed("clipboard-palette-shown", () => callback()),
    onHidden: (callback: () => void) => listenUntilDisposed("clipboard-palette-hidden", () => callback()),
    onEditSaved: (callback: () => void) => listenUntilDisposed("clipboard-edit-saved", () => callback()),
    onChanged: (callback: (revision: number) => void) =>
      listenUntilDisposed("clipboard-history-changed", (payload) => {
        const change = attempt(ClipboardChangeSchema, payload);
        if (change) callback(change.value.revision);
      }),
  };
}

export type ClipboardBridge = ReturnType<typeof createClipboardBridge>;

export const clipboardSettings = {
  clear: (includePinned: boolean) => invoke<void>("clipboard_history_clear", { includePinned }),
  pickApplication(): Promise<PickedApplication> {
    return invokeChecked("clipboard_pick_application", {}, PickedApplicationSchema);
  },
  async applicationName(bundleId: string): Promise<string | null> {
    try {
      return await invokeChecked("clipboard_application_name", { bundleId }, nullable(text()));
    } catch {
      return null;
    }
  },
  appIcon: fetchAppIcon,
};
