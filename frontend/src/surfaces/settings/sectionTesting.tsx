// The settings page opened on one section over the fake transport, for the section
// tests: settings kept between set_setting calls as the back end would, the page's other
// reads answered, and the helpers the tests share.
import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { installFakeTransport } from "../../ipc/fake-transport";
import { SettingsPage } from "./SettingsPage";
import { FRESH_SETTINGS_RECORD } from "./store";

export type Fake = ReturnType<typeof installFakeTransport>;
export const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

// `script` answers the section's own commands before the page renders.
export async function openSection(section: string, record: Record<string, unknown>, script: (fake: Fake) => void): Promise<Fake> {
  const fake = installFakeTransport("settings");
  let current: Record<string, unknown> = { ...FRESH_SETTINGS_RECORD, ...record };
  fake.answer("get_settings", () => current);
  fake.answer("app_info", { version: "0.4.16", default_save_directory: null });
  fake.answer("get_preview_displays", []);
  fake.answer("break_reminders_status", { supported: false, status: "", paused: false });
  fake.answer("set_setting", (args: Record<string, unknown>) => (current = { ...current, [String(args.key)]: args.value }));
  script(fake);
  render(<SettingsPage />);
  await settle();
  fireEvent.click(screen.getByRole("button", { name: section }));
  await settle();
  return fake;
}

export const saved = (fake: Fake) => fake.calls.filter(([c]) => c === "set_setting").map(([, a]) => a);
export const group = (title: string) => within(document.querySelector<HTMLElement>(`[data-settings-group="${title}"]`)!);
export const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
export const type = (name: string, value: string) => fireEvent.input(field(name), { target: { value } });
