import { describe, expect, it } from "vitest";
import { clampEnd, clampStart, formatTrimTime, parseTime, validTrim } from "./trim";
import { formatDuration } from "../../ui/duration";

describe("the trim range", () => {
  it("keeps the start at 0 for a recording shorter than the shortest clip", () => {
    expect(clampStart(0.02, 0.05, 0.05)).toBe(0);
    expect(clampStart(1, 0.05, 0.05)).toBe(0);
  });
  it("reads 2:00 typed as the end of a 90-second recording as 90", () => {
    expect(clampEnd(parseTime("2:00")!, 0, 90)).toBe(90);
  });
  it.each([
    [89.9, 0, 89.94, 89.94], // the duration rounded to tenths means the whole recording
    [0.05, 0, 90, 0.1], // at least the shortest clip after the start
    [45, 10, 90, 45],
  ])("an end of %f after %f in %f s is %f", (value, start, duration, end) => {
    expect(clampEnd(value, start, duration)).toBeCloseTo(end, 9);
  });
  it("is valid only inside the recording", () => {
    expect(validTrim(0, 90, 90)).toBe(true);
    expect(validTrim(5, 5, 90)).toBe(false);
    expect(validTrim(0, 90.01, 90)).toBe(false);
  });
});

describe("time texts", () => {
  it.each([
    ["1:05.3", 65.3],
    ["65.3", 65.3],
    [".5", 0.5],
    ["abc", null],
    ["1:", null],
  ])("%s reads as %s", (text, seconds) => {
    const read = parseTime(text);
    if (seconds === null) expect(read).toBeNull();
    else expect(read).toBeCloseTo(seconds, 9);
  });
  it("formats trim fields and durations", () => {
    expect(formatTrimTime(65.3)).toBe("1:05.3");
    expect(formatDuration(123.9)).toBe("02:03");
    expect(formatDuration(3723)).toBe("1:02:03");
  });
});
