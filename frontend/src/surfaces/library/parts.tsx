// What the library page's parts share: components drawn again only when a prop changed,
// the count format, the file drops from a file manager and the Ctrl chord test.
import { Component, createContext, type JSX } from "preact";
import { useContext } from "preact/hooks";
import type { LibraryStore } from "./store";

// A component drawn again only when one of its props is no longer the same value: the page
// draws itself on every change of the store (each keystroke among them), and most of it,
// the sidebar and the tiles, shows something else far more rarely.
export function pure<P extends object>(render: (props: P) => JSX.Element) {
  return class Pure extends Component<P> {
    shouldComponentUpdate(next: P) {
      const now = this.props as Record<string, unknown>;
      const then = next as Record<string, unknown>;
      for (const key in then) if (then[key] !== now[key]) return true;
      for (const key in now) if (!(key in then)) return true;
      return false;
    }
    render(props: P) {
      return render(props);
    }
  };
}

// Counts as "100,000": one formatter for the page, since making one per count is slow.
const countFormat = new Intl.NumberFormat();
export const formatCount = (n: number) => countFormat.format(n);

// Files dragged in from a file manager: where they would go, and the drop itself.
export interface FileDrops {
  hint: (text: string | null) => void;
  drop: (e: DragEvent, folderId: string | null) => void;
}
export const FileDropContext = createContext<FileDrops | null>(null);

export const command = (e: KeyboardEvent | MouseEvent) => e.ctrlKey && !e.altKey && !e.metaKey;

export interface Asked {
  message: string;
  action: string;
  answer: (yes: boolean) => void;
}

// The library page's store, handed down by context. The page itself draws again on every
// change of the store; its parts read the store from here without subscribing, so a part
// drawn only when its props change (the sidebar, the tiles) stays that way.
export const LibraryStoreContext = createContext<LibraryStore | null>(null);

export function useLibraryStore(): LibraryStore {
  const store = useContext(LibraryStoreContext);
  if (!store) throw new Error("The library page's store is missing.");
  return store;
}
