// The quick peek surface; its feature fills it in.
import type { SurfaceProps } from "../router";
import { Placeholder } from "./Placeholder";

export function QuickPeekSurface({ id }: SurfaceProps) {
  return <Placeholder name="Quick Peek" detail={id ?? undefined} />;
}
