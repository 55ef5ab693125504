// The text editor's update queue: every change of the text becomes one update with a
// revision one higher than the last, and the updates go to the back end one after
// another, never in parallel, so a late answer can never overtake a newer text. The
// back end ignores a revision it has already passed.

export type SendUpdate = (text: string, revision: number) => Promise<unknown>;

export interface UpdateQueue {
  // Queues the whole new text under the next revision.
  push(text: string): void;
  // Resolves once nothing is queued or running, including what was queued meanwhile.
  idle(): Promise<void>;
  // The last update's failure, cleared by the next one that succeeds.
  failure(): unknown | null;
  revision(): number;
}

export function createUpdateQueue(
  send: SendUpdate,
  startRevision: number,
  onFailure: (error: unknown | null) => void = () => {},
): UpdateQueue {
  let revision = startRevision;
  let chain: Promise<void> = Promise.resolve();
  let pending = 0;
  let lastFailure: unknown | null = null;

  return {
    push(text) {
      revision += 1;
      const mine = revision;
      pending += 1;
      chain = chain.then(async () => {
        try {
          await send(text, mine);
          lastFailure = null;
          onFailure(null);
        } catch (error) {
          lastFailure = error ?? new Error("");
          onFailure(lastFailure);
        } finally {
          pending -= 1;
        }
      });
    },
    async idle() {
      while (pending > 0) await chain;
    },
    failure: () => lastFailure,
    revision: () => revision,
  };
}
