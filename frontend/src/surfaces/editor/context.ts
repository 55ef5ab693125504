// The editor page's store, handed down by context, and the hook every part reads it with
// (drawn again on each change).
import { createContext } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";
import type { EditorState, EditorStore } from "./store";

export const StoreContext = createContext<EditorStore | null>(null);

export function useEditor(): [EditorStore, EditorState] {
  const store = useContext(StoreContext)!;
  const [state, setState] = useState(store.state);
  useEffect(() => {
    setState(store.state);
    const off = store.subscribe(setState);
    return () => {
      off();
    };
  }, [store]);
  return [store, state];
}
