// The recording surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function RecordingControlsSurface() {
  return <Placeholder name="Recording" />;
}
