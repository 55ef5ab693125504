// The settings surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function SettingsSurface() {
  return <Placeholder name="Settings" />;
}
