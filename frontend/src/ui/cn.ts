// Joins class names, skipping empty ones; of two utility classes that set the same
// thing (p-2 and p-4, text-sm and text-lg, bg-x and bg-y) the later one wins.
type ClassValue = string | false | null | undefined | ClassValue[];

function group(cls: string): string {
  const bare = cls.slice(cls.lastIndexOf(":") + 1);
  const m = /^(-?)([a-z]+(?:-[xytrblse])?)-/.exec(bare);
  if (!m) return cls;
  const prefix = cls.slice(0, cls.lastIndexOf(":") + 1);
  let head = m[2];
  if (head === "text") head = /^text-(xs|sm|base|lg|xl|\d?xl)$/.test(bare) ? "text-size" : "text-color";
  return prefix + head;
}

export function cn(...values: ClassValue[]): string {
  const flat: string[] = [];
  const walk = (v: ClassValue) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v) flat.push(...v.split(/\s+/).filter(Boolean));
  };
  values.forEach(walk);
  const last = new Map<string, number>();
  flat.forEach((c, i) => last.set(group(c), i));
  return flat.filter((c, i) => last.get(group(c)) === i).join(" ");
}
