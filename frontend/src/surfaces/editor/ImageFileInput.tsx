import type { RefObject } from "preact";
import type { EditorStore } from "./store";

// The hidden chooser behind "Open": the picked image opens in the editor, and the field
// is cleared so that picking the same file again opens it again.
export function ImageFileInput({ input, store }: { input: RefObject<HTMLInputElement>; store: EditorStore }) {
  return (
    <input
      ref={input}
      type="file"
      accept="image/png,image/jpeg,image/webp"
      hidden
      onChange={(e) => {
        const f = (e.target as HTMLInputElement).files?.[0];
        if (f) void store.lifecycle.openFile(f);
        (e.target as HTMLInputElement).value = "";
      }}
    />
  );
}
