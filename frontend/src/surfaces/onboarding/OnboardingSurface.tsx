// The onboarding window.
import { OnboardingPage } from "./OnboardingPage";
import "../../setup/setup.css";

export function OnboardingSurface() {
  return <OnboardingPage />;
}
