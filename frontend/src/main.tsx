// The entry script of every window's page.
import "./styles/index.css";
import { boot } from "./boot";
import { errorMessage, invoke, listen } from "./ipc/bridge";

// The bridge, reachable from the page's own console and from the browser tests.
(globalThis as { quorbitBridge?: unknown }).quorbitBridge = { invoke, listen, errorMessage };

void boot();
