// The activity window: the activity panel on its own, closed by Escape or Ctrl+W.
import { useCloseKeys } from "../../ui/close-keys";
import { ActivityPanel } from "./ActivityPanel";
import "../../setup/setup.css";

export function ActivitySurface() {
  useCloseKeys();
  return <ActivityPanel requests={[]} standalone />;
}
