// Builds the front end into dist/, which the desktop build compresses into the program.
// Every surface is its own chunk, loaded only by the window that shows it.
import { defineConfig } from "vite";

export default defineConfig({
  base: "./",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One style sheet for every surface, linked from index.html: WebKitGTK refuses the
    // style sheet a surface's chunk preloads from the page scheme, and the window then
    // fails to open.
    cssCodeSplit: false,
  },
  worker: { format: "es" },
  test: {
    environment: "jsdom",
    globalSetup: ["./geometry-wasm.mjs"],
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
} as never);
