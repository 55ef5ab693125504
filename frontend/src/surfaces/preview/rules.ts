// The preview card's pure rules: which buttons a card offers, what a finished action
// says, the swipe that dismisses, and the pinned opacity.
import type { PreviewAction } from "../../ipc/preview";
import type { PreviewContent } from "../../records/capture";

export interface CardButton {
  label: string;
  action: PreviewAction | "share";
}

export const SWIPE_DISMISS_PX = 70;
export const DRAG_START_PX = 4;
export const STATUS_MS = 2000;
export const LIBRARY_HINT_KEY = "quorbit.preview.libraryHints";
export const LIBRARY_HINT_LIMIT = 3;

export function saveLabel(folder: string | null): string {
  return `Save to ${folder ?? "folder"}`;
}

export function cardButtons(
  content: PreviewContent | null,
  pinned: boolean,
  folder: string | null,
  canShare: boolean,
): CardButton[] {
  const dismiss: CardButton = { label: pinned ? "Unpin" : "Dismiss", action: "dismiss" };
  if (!content) return [dismiss];
  if (content.kind === "color")
    return [{ label: "Copy HEX", action: "copy" }, { label: "Copy RGB", action: "copy_rgb" }, dismiss];
  if (content.kind === "bookmark") {
    const buttons: CardButton[] = [{ label: "Copy full URL", action: "copy" }];
    if (content.save_error) buttons.push({ label: "Retry save", action: "save" });
    buttons.push({ label: "Delete bookmark", action: "delete" }, dismiss);
    return buttons;
  }
  const buttons: CardButton[] = [
    { label: "Edit", action: "edit" },
    { label: "Copy", action: "copy" },
    { label: saveLabel(folder), action: "save" },
  ];
  if (canShare) buttons.push({ label: "Copy share link", action: "share" });
  if (content.kind === "image" && !content.is_full_page && !pinned) buttons.push({ label: "Pin", action: "pin" });
  buttons.push(dismiss);
  return buttons;
}

// The status a finished action shows; nothing for actions that show none.
export function actionStatus(
  content: PreviewContent | null,
  action: PreviewAction,
  savedPath: string | undefined,
  folder: string | null,
): string | null {
  if (action === "copy" || action === "copy_rgb") return "Copied";
  if (action !== "save") return null;
  if (content?.kind === "bookmark") return "Bookmark saved to library";
  if (savedPath !== undefined && folder) return `Saved to ${folder}`;
  return content?.kind === "text" ? "Text saved" : "Screenshot saved";
}

// Actions after which the window goes away: the surface stays locked.
export function closesWindow(content: PreviewContent | null, action: PreviewAction): boolean {
  return action === "dismiss" || action === "delete" || (action === "save" && content?.kind === "bookmark");
}

export function swipeDismisses(offset: number): boolean {
  return offset >= SWIPE_DISMISS_PX;
}

// The first move of 4 px or more decides: left or straight up or down starts a
// drag-out; right follows the pointer. Shorter moves decide nothing yet.
export function swipeDirection(dx: number, dy: number): "undecided" | "drag" | "follow" {
  if (Math.hypot(dx, dy) < DRAG_START_PX) return "undecided";
  if (dx <= 0 || Math.abs(dy) >= Math.abs(dx)) return "drag";
  return "follow";
}

export function pinnedOpacity(opacity: number, deltaY: number): number {
  return Math.min(1, Math.max(0.1, opacity - deltaY * 0.002));
}

// A wheel distance in pixels: lines count 16, pages the card's width.
export function wheelPixels(delta: number, mode: number, pageWidth: number): number {
  if (mode === 1) return delta * 16;
  if (mode === 2) return delta * pageWidth;
  return delta;
}
