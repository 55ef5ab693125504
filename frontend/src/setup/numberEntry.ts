// The number row's rule: when the field is left, its text must be digits only, else the
// previous value comes back; the number is clamped to the row's range.
export function numberEntry(text: string, previous: number, min: number, max: number): number {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return previous;
  return Math.min(max, Math.max(min, Number(trimmed)));
}
