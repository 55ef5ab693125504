// The words the accessible list uses for an annotation: "red box, 40 by 20 pixels, at 10, 5".
import type { Annotation, Kind } from "./model";

const NAMES: Partial<Record<Kind, string>> = { text: "text label", number: "number marker" };
const r = (v: number) => Math.round(v);

export function describeAnnotation(a: Annotation): string {
  const parts = [`${a.color} ${NAMES[a.kind] ?? a.kind}`];
  if (a.text) parts.push(`“${a.text}”`);
  if (a.width !== undefined && a.height !== undefined) parts.push(`${r(Math.abs(a.width))} by ${r(Math.abs(a.height))} pixels`);
  if (a.x !== undefined && a.y !== undefined) parts.push(`at ${r(a.x)}, ${r(a.y)}`);
  if (a.x1 !== undefined && a.y1 !== undefined && a.x2 !== undefined && a.y2 !== undefined)
    parts.push(`from ${r(a.x1)}, ${r(a.y1)} to ${r(a.x2)}, ${r(a.y2)}`);
  if (a.points) parts.push(`${a.points.length} points`);
  return parts.join(", ");
}
