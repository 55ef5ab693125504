// The scrolling capture surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function ScrollCaptureSurface() {
  return <Placeholder name="Scrolling Capture" />;
}
