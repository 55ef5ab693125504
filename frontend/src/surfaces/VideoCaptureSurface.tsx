// The video surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function VideoCaptureSurface() {
  return <Placeholder name="Video" />;
}
