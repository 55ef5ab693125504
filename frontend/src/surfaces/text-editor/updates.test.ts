// The text editor's updates: one at a time, in order, with growing revisions; a failure
// is remembered until a later update succeeds, and idle() waits for updates queued
// while it waited.
import { describe, expect, it } from "vitest";
import { createUpdateQueue } from "./updates";

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("the update queue", () => {
  it("sends one update at a time, in order, each with the next revision", async () => {
    const calls: Array<{ text: string; revision: number; done: ReturnType<typeof deferred> }> = [];
    let running = 0;
    let most = 0;
    const queue = createUpdateQueue((text, revision) => {
      running += 1;
      most = Math.max(most, running);
      const done = deferred();
      calls.push({ text, revision, done });
      return done.promise.finally(() => (running -= 1));
    }, 4);
    queue.push("a");
    queue.push("ab");
    queue.push("abc");
    await Promise.resolve();
    expect(calls.map((c) => c.text)).toEqual(["a"]);
    const idle = queue.idle();
    for (let i = 0; i < 3; i += 1) {
      while (calls.length <= i) await new Promise((r) => setTimeout(r, 0));
      calls[i].done.resolve();
    }
    await idle;
    expect(calls.map((c) => [c.text, c.revision])).toEqual([["a", 5], ["ab", 6], ["abc", 7]]);
    expect(most).toBe(1);
  });

  it("remembers a failure until a later update succeeds, and idle waits for late pushes", async () => {
    const answers = [Promise.reject(new Error("disk full")), Promise.resolve()];
    answers[0].catch(() => {});
    const seen: unknown[] = [];
    const queue = createUpdateQueue(() => answers.shift()!, 0, (e) => seen.push(e));
    queue.push("x");
    await queue.idle();
    expect((queue.failure() as Error).message).toBe("disk full");
    queue.push("xy");
    const idle = queue.idle();
    await idle;
    expect(queue.failure()).toBeNull();
    expect(queue.revision()).toBe(2);
    expect(seen.length).toBe(2);
  });
});
