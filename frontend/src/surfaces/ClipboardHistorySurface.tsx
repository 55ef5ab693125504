// The clipboard history surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function ClipboardHistorySurface() {
  return <Placeholder name="Clipboard History" />;
}
