// What the full-size quick preview asks of the back end: the capture it shows, and the
// word that it has drawn (the window shows then).
import { invoke, invokeChecked } from "../../ipc/bridge";
import { PreviewContentSchema, type PreviewContent } from "../../records/capture";

export interface QuickPeekBridge {
  get(id: string): Promise<PreviewContent>;
  ready(): Promise<unknown>;
}

export function createQuickPeekBridge(): QuickPeekBridge {
  return {
    get: (id) => invokeChecked("get_quick_preview", { id }, PreviewContentSchema),
    ready: () => invoke("quick_preview_ready"),
  };
}
