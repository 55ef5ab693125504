// The activity window: the activity panel on its own.
import { ActivityPanel } from "./ActivityPanel";
import "../../setup/setup.css";

export function ActivitySurface() {
  return <ActivityPanel requests={[]} standalone />;
}
