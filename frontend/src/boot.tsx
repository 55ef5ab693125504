// The page's boot sequence: root attributes, appearance, highlight, guards, then the
// one surface module this window shows, drawn into #root.
import { render, type ComponentChildren } from "preact";
import { route as routeOf, GLASS_SURFACES, NO_SYMBOL_WAIT, SYSTEM_APPEARANCE_SURFACES, type Route } from "./router";
import { currentPlatform } from "./platform/conventions";
import { installHighlight } from "./shell/highlight";
import { installContextMenuGuard, installWindowMenu } from "./shell/guards";
import { preloadSymbols } from "./shell/symbols";
import { SYMBOL_NAMES } from "./ui/icons";

export const LOAD_FAILURE = "Quorbit could not open this window. Close it and try again.";

export function SurfaceRoot({ children }: { children: ComponentChildren }) {
  return <div class="tm-ui h-full">{children}</div>;
}

export function isSystemAppearanceSurface(root: HTMLElement = document.documentElement): boolean {
  return (
    root.getAttribute("data-platform") === "macos" &&
    (SYSTEM_APPEARANCE_SURFACES as readonly string[]).includes(root.getAttribute("data-surface") ?? "")
  );
}

function followSystemAppearance(root: HTMLElement) {
  document.querySelector('meta[name="color-scheme"]')?.setAttribute("content", "light dark");
  const query = window.matchMedia?.("(prefers-color-scheme: dark)");
  root.classList.toggle("dark", query ? query.matches : true);
  query?.addEventListener?.("change", (e) => root.classList.toggle("dark", e.matches));
}

export async function boot(search: string = location.search, doc: Document = document, pick: (s: string) => Route = routeOf) {
  const root = doc.documentElement;
  const query = new URLSearchParams(search);
  const platform = currentPlatform();
  const route = pick(search);
  root.setAttribute("data-platform", platform);
  root.setAttribute("data-surface", route.surface);
  const backdrop = query.get("backdrop");
  if (
    platform === "macos" &&
    ((SYSTEM_APPEARANCE_SURFACES as readonly string[]).includes(route.surface) ||
      (backdrop === "glass" && (GLASS_SURFACES as readonly string[]).includes(route.surface)))
  )
    followSystemAppearance(root);
  if (query.get("captions") === "1") {
    root.setAttribute("data-captions", "true");
    installWindowMenu();
  }
  installHighlight(root);
  if (backdrop) root.setAttribute("data-backdrop", backdrop);
  installContextMenuGuard();
  const mount = doc.getElementById("root");
  if (!mount) throw new Error("Quorbit root element is missing");

  const preload = preloadSymbols(SYMBOL_NAMES).catch(() => {});
  try {
    const Surface = await route.load();
    if (!(NO_SYMBOL_WAIT as readonly string[]).includes(route.surface)) await preload;
    render(
      <SurfaceRoot>
        <Surface {...route.props} />
      </SurfaceRoot>,
      mount,
    );
  } catch (error) {
    console.error("Could not load this window", error);
    mount.textContent = LOAD_FAILURE;
  }
}
