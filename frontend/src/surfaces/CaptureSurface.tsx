// The editor surface; its feature fills it in.
// Text annotations are set in Nunito semibold; the native text measuring reads the same
// font files from the embedded build, so sizes agree with what the page draws.
import "@fontsource/nunito/600.css";
import { Placeholder } from "./Placeholder";

export function CaptureSurface() {
  return <Placeholder name="Editor" />;
}
