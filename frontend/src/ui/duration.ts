// A recording's length as the video window and the recording controls write it.

// The duration truncated to whole seconds: 1:02:03 from an hour on, else 02:03 (the
// elapsed time of a running recording, and a finished one's length).
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

