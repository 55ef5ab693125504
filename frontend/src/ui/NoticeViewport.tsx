// The notices region: cards in a corner, each with its tone icon, text, optional
// progress bar and action, closing by itself after its time.
import { useEffect, useRef } from "preact/hooks";
import { Icons } from "./icons";
import { createCountdown, noticeDuration, progressPercent, type ShownNotice } from "./notices";

interface Store {
  items: ShownNotice[];
  dismiss: (id: string) => void;
}

function NoticeCard({ notice, onDismiss }: { notice: ShownNotice; onDismiss: () => void }) {
  const countdown = useRef<ReturnType<typeof createCountdown> | null>(null);
  const swipeStart = useRef<number | null>(null);
  useEffect(() => {
    const c = createCountdown(noticeDuration(notice), onDismiss);
    countdown.current = c;
    if (!document.hasFocus()) c.pause("window");
    const blur = () => c.pause("window");
    const focus = () => c.resume("window");
    window.addEventListener("blur", blur);
    window.addEventListener("focus", focus);
    return () => {
      c.cancel();
      window.removeEventListener("blur", blur);
      window.removeEventListener("focus", focus);
    };
  }, [notice.shownAt]);
  const pause = (why: string) => countdown.current?.pause(why);
  const resume = (why: string) => countdown.current?.resume(why);
  const percent = notice.tone === "progress" ? progressPercent(notice.progress) : null;
  const icon =
    notice.tone === "progress" ? (
      <Icons.RefreshCw class="tm-notice-spin" size={16} />
    ) : notice.tone === "error" ? (
      <Icons.CircleAlert size={16} color="var(--tm-danger)" />
    ) : notice.tone === "info" ? (
      <Icons.Info size={16} />
    ) : (
      <Icons.Check size={16} strokeWidth={2.5} color="var(--tm-success)" />
    );
  return (
    <li
      class="tm-notice"
      data-tone={notice.tone}
      role={notice.tone === "error" ? "alert" : "status"}
      aria-live={notice.tone === "error" ? "assertive" : "polite"}
      tabIndex={0}
      onMouseEnter={() => pause("hover")}
      onMouseLeave={() => resume("hover")}
      onFocusIn={() => pause("focus")}
      onFocusOut={() => resume("focus")}
      onKeyDown={(e) => e.key === "Escape" && onDismiss()}
      onPointerDown={(e) => {
        swipeStart.current = e.clientX;
        pause("swipe");
      }}
      onPointerUp={(e) => {
        if (swipeStart.current !== null && e.clientX - swipeStart.current > 50) onDismiss();
        swipeStart.current = null;
        resume("swipe");
      }}
    >
      <span class="tm-notice-icon">{icon}</span>
      <div class="tm-notice-text">
        <p class="tm-notice-title">{notice.title}</p>
        {notice.description ? <p class="tm-notice-description">{notice.description}</p> : null}
        {percent !== null ? (
          <div class="tm-notice-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
            <div style={{ width: `${percent}%` }} />
          </div>
        ) : null}
        {notice.action ? (
          <button type="button" class="tm-notice-action" disabled={notice.action.disabled} onClick={notice.action.onSelect}>
            {notice.action.label}
          </button>
        ) : null}
      </div>
      {notice.tone !== "progress" ? (
        <button type="button" class="tm-notice-dismiss" aria-label="Dismiss notification" onClick={onDismiss}>
          <Icons.X size={14} />
        </button>
      ) : null}
    </li>
  );
}

export function NoticeViewport({ notices, label = "Notifications" }: { notices: Store; label?: string }) {
  const region = useRef<HTMLOListElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F8") region.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <ol class="tm-notice-viewport" aria-label={label} tabIndex={-1} ref={region}>
      {notices.items.map((n) => (
        <NoticeCard key={n.id} notice={n} onDismiss={() => notices.dismiss(n.id)} />
      ))}
    </ol>
  );
}
