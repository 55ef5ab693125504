// The preview surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function PreparedPreviewSurface() {
  return <Placeholder name="Preview" />;
}
