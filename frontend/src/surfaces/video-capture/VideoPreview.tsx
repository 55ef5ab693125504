// The finished recording's preview and trim editor: play inside the trim, set the start
// and end (range handles by tenths, or typed times), mute the export, export, and drag,
// reveal or open the library for the last export (else the recording).
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, mediaUrl } from "../../ipc/bridge";
import { Button } from "../../ui/controls";
import { playbackError, playRefused } from "../../ui/playback";
import type { SavedVideo } from "../../records/video";
import { clampEnd, clampStart, formatTrimTime, parseTime, validTrim } from "./trim";
import { formatDuration } from "../../ui/duration";

interface Props {
  video: SavedVideo;
  busy: boolean;
  onExport: (start: number, end: number, muted: boolean) => Promise<SavedVideo | null>;
  onDrag: (id: string) => Promise<unknown>;
  onReveal: (id: string) => Promise<unknown>;
  onLibrary: () => Promise<unknown>;
}

function TimeField({ label, value, onCommit }: { label: string; value: number; onCommit: (v: number) => void }) {
  const [text, setText] = useState(formatTrimTime(value));
  useEffect(() => setText(formatTrimTime(value)), [value]);
  return (
    <input
      aria-label={label}
      class="tm-input"
      value={text}
      onInput={(e) => setText((e.target as HTMLInputElement).value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          const read = parseTime(text);
          if (read !== null) onCommit(read);
          else setText(formatTrimTime(value));
        } else if (e.key === "Escape") {
          setText(formatTrimTime(value));
        }
      }}
    />
  );
}

export function VideoPreview({ video, busy, onExport, onDrag, onReveal, onLibrary }: Props) {
  const duration = video.durationSeconds;
  const [start, setStart] = useState(0);
  const [end, setEnd] = useState(duration);
  const [muted, setMuted] = useState(false);
  const [exported, setExported] = useState<SavedVideo | null>(null);
  const [working, setWorking] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  const [unplayable, setUnplayable] = useState<string | null>(null);
  const player = useRef<HTMLVideoElement>(null);

  const moveTo = (t: number) => {
    if (player.current) player.current.currentTime = t;
  };
  const changeStart = (v: number) => {
    const next = clampStart(v, end, duration);
    setStart(next);
    setExported(null);
    moveTo(next);
  };
  const changeEnd = (v: number) => {
    const next = clampEnd(v, start, duration);
    setEnd(next);
    setExported(null);
    moveTo(next);
  };
  const subject = exported ?? video;
  const run = async (work: () => Promise<void>) => {
    if (working || busy) return;
    setWorking(true);
    setAlert(null);
    try {
      await work();
    } catch (e) {
      setAlert(errorMessage(e));
    } finally {
      setWorking(false);
    }
  };

  // Playback stays inside the trim.
  const onTime = () => {
    const p = player.current;
    if (p && !p.paused && p.currentTime >= end) {
      p.pause();
      p.currentTime = end;
    }
  };
  const play = () => {
    const p = player.current;
    if (!p) return;
    if (p.currentTime < start || p.currentTime >= end - 0.05) p.currentTime = start;
    p.play().then(
      () => setUnplayable(null),
      (refusal: unknown) => setUnplayable(playRefused(p, refusal)),
    );
  };
  const toggle = () => {
    const p = player.current;
    if (p && !p.paused) p.pause();
    else play();
  };
  // The space bar plays and pauses, unless a text field or a button has the keyboard.
  const toggleRef = useRef(toggle);
  toggleRef.current = toggle;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== " " || e.defaultPrevented) return;
      const focused = document.activeElement;
      if (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement || focused instanceof HTMLButtonElement || focused instanceof HTMLSelectElement || (focused instanceof HTMLElement && focused.isContentEditable)) return;
      e.preventDefault();
      toggleRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const scale = Math.ceil(duration * 10) / 10 || 1;
  const disabled = busy || working;
  return (
    <div class="video-preview">
      <header>
        {formatDuration(duration)} · {video.width} × {video.height} · MP4
      </header>
      <video
        ref={player}
        src={mediaUrl(video.url)}
        poster={video.posterUrl ? mediaUrl(video.posterUrl) : undefined}
        onTimeUpdate={onTime}
        onClick={play}
        onError={(e) => setUnplayable(playbackError((e.currentTarget as HTMLVideoElement).error))}
      />
      {unplayable && <p role="alert">{unplayable}</p>}
      <div class="video-trim">
        <input
          type="range"
          aria-label="Trim start"
          min={0}
          max={scale}
          step={0.1}
          value={start}
          onInput={(e) => changeStart(Number((e.target as HTMLInputElement).value))}
        />
        <input
          type="range"
          aria-label="Trim end"
          min={0}
          max={scale}
          step={0.1}
          value={end}
          onInput={(e) => changeEnd(Number((e.target as HTMLInputElement).value))}
        />
        <TimeField label="Start" value={start} onCommit={changeStart} />
        <TimeField label="End" value={end} onCommit={changeEnd} />
      </div>
      <div class="video-mute">
        <button
          type="button"
          role="switch"
          class="tm-switch"
          aria-checked={muted}
          aria-label="Mute audio in export"
          onClick={() => {
            setMuted(!muted);
            setExported(null);
          }}
        >
          <span class="tm-switch-thumb" />
        </button>
        Mute audio in export
      </div>
      <div class="video-actions">
        <Button onClick={play} variant="outline" disabled={disabled}>
          Play
        </Button>
        {(start > 0 || end < duration || muted) && (
          <Button
            variant="ghost"
            onClick={() => {
              setStart(0);
              setEnd(duration);
              setMuted(false);
              setExported(null);
            }}
          >
            Reset
          </Button>
        )}
        <Button
          disabled={disabled || !validTrim(start, end, duration)}
          onClick={() =>
            run(async () => {
              const copy = await onExport(start, end, muted);
              if (copy) setExported(copy);
            })
          }
        >
          Export MP4
        </Button>
      </div>
      {exported && <p>Export saved. Ready to share.</p>}
      <div class="video-actions">
        <Button
          variant="outline"
          disabled={disabled}
          onMouseDown={(e) => e.button === 0 && run(async () => void (await onDrag(subject.id)))}
          onKeyDown={(e) => {
            if (e.key !== "Enter" && e.key !== " ") return;
            e.preventDefault();
            run(async () => void (await onDrag(subject.id)));
          }}
        >
          {exported ? "Drag export" : "Drag original"}
        </Button>
        <Button variant="outline" disabled={disabled} onClick={() => run(async () => void (await onReveal(subject.id)))}>
          Reveal
        </Button>
        <Button variant="outline" disabled={disabled} onClick={() => run(async () => void (await onLibrary()))}>
          Library
        </Button>
      </div>
      {alert && <p role="alert">{alert}</p>}
    </div>
  );
}
