// The labels of the break rows' options.
import { expect, it } from "vitest";
import { EYE_LENGTHS, eyeLengthLabel, INTERVALS, intervalLabel, MOVEMENT_LENGTHS, movementLengthLabel } from "./options";

it("labels intervals and lengths as the rows show them", () => {
  expect(INTERVALS.map(intervalLabel)).toEqual([
    "5 minutes", "10 minutes", "15 minutes", "20 minutes", "25 minutes", "30 minutes", "45 minutes",
    "1 hour", "90 minutes", "2 hours", "3 hours", "4 hours",
  ]);
  expect(EYE_LENGTHS.map(eyeLengthLabel)[0]).toBe("10 seconds");
  expect(MOVEMENT_LENGTHS.map(movementLengthLabel)).toEqual([
    "30 seconds", "1 minute", "2 minutes", "3 minutes", "5 minutes", "10 minutes", "15 minutes",
  ]);
});
