// Notices (toasts): the store a surface shows them from, their timing, and the share-link
// wording helpers.
import { useCallback, useRef, useState } from "preact/hooks";

export type Tone = "progress" | "error" | "info" | "success";

export interface Notice {
  id?: string;
  tone: Tone | string;
  title: string;
  description?: string;
  progress?: { value: number; max: number };
  action?: { label: string; onSelect: () => void; disabled?: boolean };
  onDismiss?: () => void;
}
export type ShownNotice = Notice & { id: string; shownAt: number };

export const MAX_NOTICES = 3;

// The pure store behind useNotices, so its rules can be tested without a page.
export function createNoticeStore(onChange: (items: ShownNotice[]) => void) {
  let items: ShownNotice[] = [];
  let counter = 0;
  let generation = 0;
  const callbacks = new Map<string, () => void>();
  const set = (next: ShownNotice[]) => {
    items = next;
    onChange(items);
  };
  return {
    get items() {
      return items;
    },
    show(notice: Notice): string {
      const id = notice.id ?? `notice-${++counter}`;
      if (notice.onDismiss) callbacks.set(id, notice.onDismiss);
      else callbacks.delete(id);
      const shown: ShownNotice = { ...notice, id, shownAt: ++generation };
      const at = items.findIndex((n) => n.id === id);
      if (at >= 0) set(items.map((n, i) => (i === at ? shown : n)));
      else set([...items, shown].slice(-MAX_NOTICES));
      return id;
    },
    dismiss(id: string) {
      if (!items.some((n) => n.id === id)) return;
      set(items.filter((n) => n.id !== id));
      const callback = callbacks.get(id);
      callbacks.delete(id);
      callback?.();
    },
    remove(id: string) {
      callbacks.delete(id);
      set(items.filter((n) => n.id !== id));
    },
    settle(id: string) {
      const notice = items.find((n) => n.id === id);
      if (notice?.tone === "progress") this.remove(id);
    },
  };
}
export type NoticeStore = ReturnType<typeof createNoticeStore>;

export function useNotices() {
  const [items, setItems] = useState<ShownNotice[]>([]);
  const store = useRef<NoticeStore | null>(null);
  if (!store.current) store.current = createNoticeStore(setItems);
  const s = store.current;
  return {
    items,
    show: useCallback((n: Notice) => s.show(n), [s]),
    dismiss: useCallback((id: string) => s.dismiss(id), [s]),
    remove: useCallback((id: string) => s.remove(id), [s]),
    settle: useCallback((id: string) => s.settle(id), [s]),
  };
}

// How long a notice stays: progress until removed, errors and notices with an action
// 8 s, the rest 4 s.
export function noticeDuration(notice: Notice): number {
  if (notice.tone === "progress") return Infinity;
  if (notice.tone === "error" || notice.action) return 8000;
  return 4000;
}

// A countdown that runs only while nothing pauses it (window unfocused, card hovered,
// focused or being swiped).
export function createCountdown(duration: number, onExpire: () => void, now: () => number = () => Date.now()) {
  let remaining = duration;
  let startedAt: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const pauses = new Set<string>();
  const stop = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (startedAt !== null) remaining -= now() - startedAt;
    startedAt = null;
  };
  const run = () => {
    if (pauses.size > 0 || startedAt !== null || !Number.isFinite(remaining)) return;
    startedAt = now();
    timer = setTimeout(onExpire, Math.max(0, remaining));
  };
  run();
  return {
    pause(reason: string) {
      pauses.add(reason);
      stop();
    },
    resume(reason: string) {
      pauses.delete(reason);
      run();
    },
    cancel() {
      stop();
    },
  };
}

// "Expired", or "Expires in 2 days" / "in 3 hours" / "in 1 minute" (expiry in seconds
// since the epoch, now in milliseconds).
export function expiryText(expiresAt: number, now: number, locale?: string): string {
  const remaining = expiresAt - now / 1000;
  if (remaining <= 0) return "Expired";
  const format = new Intl.RelativeTimeFormat(locale ?? "en", { numeric: "always" });
  if (remaining >= 36 * 3600) return `Expires ${format.format(Math.round(remaining / 86400), "day")}`;
  if (remaining >= 5400) return `Expires ${format.format(Math.round(remaining / 3600), "hour")}`;
  return `Expires ${format.format(Math.max(1, Math.ceil(remaining / 60)), "minute")}`;
}

export function shareContentLabel(mediaType: string): string {
  return mediaType === "text/plain" ? "Text" : "Screenshot";
}

// Progress bar width in whole percent, at most 100; null when there is no bar.
export function progressPercent(progress: Notice["progress"]): number | null {
  if (!progress || !(progress.max > 0)) return null;
  return Math.min(100, Math.round((progress.value / progress.max) * 100));
}
