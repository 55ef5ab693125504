// The editor surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function CaptureSurface() {
  return <Placeholder name="Editor" />;
}
