// The library surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function LibrarySurface() {
  return <Placeholder name="Library" />;
}
