// The preview surface; its feature fills it in.
import type { SurfaceProps } from "../router";
import { Placeholder } from "./Placeholder";

export function PreviewSurface({ id, pinned }: SurfaceProps) {
  return <Placeholder name="Preview" detail={`${pinned ? "Pinned" : "Preview"} ${id ?? ""}`.trim()} />;
}
