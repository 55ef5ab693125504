// The activity surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function ActivitySurface() {
  return <Placeholder name="Activity" />;
}
