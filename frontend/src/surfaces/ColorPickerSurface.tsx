// The colour picker surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function ColorPickerSurface() {
  return <Placeholder name="Colour Picker" />;
}
