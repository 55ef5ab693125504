// What every surface's store shares: a change signal its components subscribe to. Each
// surface makes its store with `createXStore(bridge)` in its folder, hands it down its
// page in a context of its own, applies back-end events in that module's
// `applyEvent(store, name, payload)`, and its components read the store and call its
// actions; none of them calls the bridge.
import { useEffect, useState } from "preact/hooks";

export interface Subscribable {
  subscribe(listener: () => void): () => void;
}

// The listeners of one store and the call that tells them the state changed.
export function changeSignal() {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    changed() {
      listeners.forEach((listener) => listener());
    },
  };
}

// A store whose state is replaced whole on each change: `set` merges a patch into a new
// state object, so a component may compare parts of it by identity.
export function stateStore<S extends object>(initial: S) {
  const signal = changeSignal();
  let state = initial;
  return {
    get state() {
      return state;
    },
    set(patch: Partial<S>) {
      state = { ...state, ...patch };
      signal.changed();
    },
    subscribe: signal.subscribe,
  };
}

export type StateStore<S extends object> = ReturnType<typeof stateStore<S>>;

// What a store shows its pages: the state, read only, the subscription, and its actions
// (the `set` of the state store stays inside).
export function withActions<S extends object, A extends object>(
  base: StateStore<S>,
  actions: A,
): A & { readonly state: S; subscribe(listener: () => void): () => void } {
  const face = { ...actions, subscribe: base.subscribe };
  Object.defineProperty(face, "state", { get: () => base.state, enumerable: true });
  return face as A & { readonly state: S; subscribe(listener: () => void): () => void };
}

// Draws the calling component again after every change of the store.
export function useStoreChanges(store: Subscribable): void {
  const [, setTick] = useState(0);
  useEffect(() => store.subscribe(() => setTick((n) => n + 1)), [store]);
}

// Runs a store's start (registrations, first loads) while the component is shown; start
// answers the function that stops it.
export function useStarted(store: { start(): () => void }): void {
  useEffect(() => store.start(), [store]);
}
