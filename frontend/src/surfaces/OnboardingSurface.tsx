// The welcome to quorbit surface; its feature fills it in.
import { Placeholder } from "./Placeholder";

export function OnboardingSurface() {
  return <Placeholder name="Welcome to Quorbit" />;
}
