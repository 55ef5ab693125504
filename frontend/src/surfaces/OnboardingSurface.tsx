// The onboarding window.
import { OnboardingPage } from "./onboarding/OnboardingPage";
import "../setup/setup.css";

export function OnboardingSurface() {
  return <OnboardingPage />;
}
