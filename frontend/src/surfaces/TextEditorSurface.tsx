// The text surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function TextEditorSurface() {
  return <Placeholder name="Text" />;
}
