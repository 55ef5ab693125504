// The few Node.js interfaces the tests use (they run in Node; the page never does).
declare module "node:fs" {
  export function readFileSync(path: string): Uint8Array<ArrayBuffer>;
}
declare const process: { cwd(): string };
