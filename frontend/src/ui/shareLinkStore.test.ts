// The share flow's store over a fake link bridge and notice sink: it asks once and is
// told not to ask again, a share asked while one runs is dropped, and the notice's
// actions reach the bridge, a failure offering to try again.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Notice } from "./notices";
import { createShareLinkStore, SHARING_CONSENT_KEY } from "./shareLinkStore";

const IN_A_DAY = Date.now() / 1000 + 86400;

function setup() {
  const shown: Notice[] = [];
  const bridge = { open: vi.fn(async () => null), copy: vi.fn(async () => Promise.reject(new Error("The clipboard is busy."))) };
  const store = createShareLinkStore(bridge, { show: (n) => (shown.push(n), n.id ?? "") });
  return { store, bridge, last: () => shown[shown.length - 1] };
}

beforeEach(() => localStorage.clear());

describe("the share link store", () => {
  it("asks until told not to, and makes one link at a time", async () => {
    const { store, last } = setup();
    let answer: (v: unknown) => void = () => {};
    const create = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    store.share(create, "text");
    expect(store.state.asking?.kind).toBe("text");
    store.confirm(true);
    expect(localStorage.getItem(SHARING_CONSENT_KEY)).toBe("1");
    expect(store.state).toMatchObject({ asking: null, sharing: true });
    store.share(create);
    expect(create).toHaveBeenCalledTimes(1);
    answer({ id: "s1", copied: true, expires_at: IN_A_DAY });
    await vi.waitFor(() => expect(store.state.sharing).toBe(false));
    expect(last()).toMatchObject({ id: "share-link", title: "Link copied" });

    store.share(async () => ({ id: "s2", copied: true, expires_at: IN_A_DAY }));
    expect(store.state.asking).toBeNull();
  });

  it("sends the notice's actions to the bridge, and offers a failed link again", async () => {
    const { store, bridge, last } = setup();
    localStorage.setItem(SHARING_CONSENT_KEY, "1");
    store.share(async () => ({ id: "s1", copied: false, expires_at: IN_A_DAY }));
    await vi.waitFor(() => expect(last().title).toBe("Link created"));
    last().action!.onSelect();
    await vi.waitFor(() => expect(last()).toMatchObject({ tone: "error", title: "Couldn’t copy the link", description: "The clipboard is busy." }));
    expect(bridge.copy).toHaveBeenCalledWith("s1");

    const create = vi.fn(async () => Promise.reject(new Error("The upload was refused.")));
    store.share(create);
    await vi.waitFor(() => expect(last()).toMatchObject({ title: "Couldn’t create a link", description: "The upload was refused." }));
    expect(last().action!.label).toBe("Try Again");
    last().action!.onSelect();
    await vi.waitFor(() => expect(create).toHaveBeenCalledTimes(2));
  });
});
