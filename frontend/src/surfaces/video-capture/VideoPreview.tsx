// The finished recording's preview and trim editor: play and pause inside the trim (the
// space bar too), a timeline of thumbnails with the trim's handles and a playhead that
// follows the playback and moves where the strip is clicked or dragged, the start and end
// also typed, mute the export, export, and drag, reveal or open the library for the last
// export (else the recording).
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, mediaUrl } from "../../ipc/bridge";
import { Button } from "../../ui/controls";
import { playbackError, playRefused } from "../../ui/playback";
import type { SavedVideo } from "../../records/video";
import { clampEnd, clampStart, formatTrimTime, parseTime, validTrim } from "./trim";
import { playFrom, reachedEnd, shareOf, thumbnailTimes, thumbnailWidth, timeAt, timelineScale } from "./timeline";
import { drawThumbnails } from "./thumbnails";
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
  const [playing, setPlaying] = useState(false);
  const [playhead, setPlayhead] = useState(0);
  const [stripWidth, setStripWidth] = useState(0);
  const player = useRef<HTMLVideoElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const thumbnails = useRef<HTMLCanvasElement>(null);
  const src = mediaUrl(video.url);

  const moveTo = (t: number) => {
    if (player.current) player.current.currentTime = t;
    setPlayhead(t);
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

  // Playback stays inside the trim: reaching the end pauses there.
  const follow = () => {
    const p = player.current;
    if (!p) return;
    if (!p.paused && reachedEnd(p.currentTime, end)) {
      p.pause();
      p.currentTime = end;
    }
    setPlayhead(p.currentTime);
  };
  const followRef = useRef(follow);
  followRef.current = follow;
  // While it plays the playhead moves with every frame, not only at the element's few
  // time updates a second.
  useEffect(() => {
    if (!playing) return;
    let frame = 0;
    const step = () => {
      followRef.current();
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [playing]);
  const play = () => {
    const p = player.current;
    if (!p) return;
    const from = playFrom(p.currentTime, start, end);
    if (from !== p.currentTime) moveTo(from);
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

  // Clicking or dragging on the strip moves the playhead there.
  const seekTo = (e: PointerEvent) => {
    const box = strip.current?.getBoundingClientRect();
    if (box) moveTo(timeAt(e.clientX - box.left, box.width, duration));
  };
  useEffect(() => {
    const el = strip.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setStripWidth(Math.round(el.clientWidth)));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const frameWidth = thumbnailWidth(video.width, video.height);
  const times = thumbnailTimes(duration, stripWidth, frameWidth);
  useEffect(() => {
    const canvas = thumbnails.current;
    if (!canvas || times.length === 0) return;
    const stop = new AbortController();
    void drawThumbnails(canvas, src, times, frameWidth, stop.signal);
    return () => stop.abort();
    // The frames depend on the recording and on how many fit the strip.
  }, [src, duration, frameWidth, times.length]);

  const scale = timelineScale(duration);
  const disabled = busy || working;
  const percent = (t: number) => `${shareOf(t, duration) * 100}%`;
  return (
    <div class="video-preview">
      <header>
        {formatDuration(duration)} · {video.width} × {video.height} · MP4
      </header>
      <video
        ref={player}
        src={src}
        poster={video.posterUrl ? mediaUrl(video.posterUrl) : undefined}
        onTimeUpdate={follow}
        onSeeked={follow}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onClick={toggle}
        onError={(e) => setUnplayable(playbackError((e.currentTarget as HTMLVideoElement).error))}
      />
      {unplayable && <p role="alert">{unplayable}</p>}
      <div class="video-timeline">
        <div
          ref={strip}
          class="video-strip"
          style={video.posterUrl ? { backgroundImage: `url("${mediaUrl(video.posterUrl)}")` } : undefined}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
            seekTo(e);
          }}
          onPointerMove={(e) => {
            if ((e.currentTarget as HTMLElement).hasPointerCapture?.(e.pointerId)) seekTo(e);
          }}
        >
          <canvas ref={thumbnails} class="video-thumbnails" style={{ width: `${times.length * frameWidth}px` }} aria-hidden="true" />
          <div class="video-outside" style={{ left: 0, width: percent(start) }} />
          <div class="video-outside" style={{ left: percent(end), right: 0 }} />
          <div
            class="video-playhead"
            role="slider"
            aria-label="Playhead"
            aria-valuemin={0}
            aria-valuemax={duration}
            aria-valuenow={playhead}
            aria-valuetext={formatTrimTime(playhead)}
            style={{ left: percent(playhead) }}
          />
        </div>
        <div class="video-handles">
          {(
            [
              ["Trim start", start, changeStart],
              ["Trim end", end, changeEnd],
            ] as const
          ).map(([label, value, change]) => (
            <input
              key={label}
              type="range"
              aria-label={label}
              min={0}
              max={scale}
              step={0.1}
              value={value}
              onInput={(e) => change(Number((e.target as HTMLInputElement).value))}
            />
          ))}
        </div>
      </div>
      <div class="video-trim">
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
        <Button onClick={toggle} variant="outline" disabled={disabled}>
          {playing ? "Pause" : "Play"}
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
