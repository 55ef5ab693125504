// Builds the annotation geometry's WebAssembly module (scripts/build-geometry-wasm) before
// the front end is built (npm run build) or tested (Vitest's global set-up), so both use
// the core's current code. The script only copies the cached module when its sources did
// not change.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

export default function buildGeometryWasm() {
  const script = fileURLToPath(new URL("../scripts/build-geometry-wasm", import.meta.url));
  execFileSync(script, { stdio: "inherit" });
}

// Run on its own (npm run build): build once.
if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) buildGeometryWasm();
