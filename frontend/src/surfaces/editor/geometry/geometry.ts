// The annotation geometry of the desktop program's core, compiled to WebAssembly
// (scripts/build-geometry-wasm): distances, drawn bounds, the hit test, moving, arrow
// bends and drawn paths, path smoothing, the crop rule and renderability. The page never
// computes these itself, so the editor and the core agree to the last bit.
//
// Records cross as flat doubles; see core/annotation/wasm/geometry_abi.cpp for the
// layout. Queries load what they ask about into slot 1: one annotation at a time, the
// annotations whose bounds are not known yet, or the few a press can reach.
import { KINDS, type Annotation, type Point, type Rect } from "../model";

export type TextMeasure = (text: string, fontSize: number) => { width: number; height: number };

interface Exports {
  memory: WebAssembly.Memory;
  _initialize?: () => void;
  qa_alloc(bytes: number): number;
  qa_free(ptr: number): void;
  qa_record_size(): number;
  qa_load(slot: number, records: number, count: number, points: number, texts: number): number;
  qa_annotations_at(slot: number, x: number, y: number, tolerance: number, zoom: number, out: number): number;
  qa_distance(slot: number, index: number, x: number, y: number, zoom: number): number;
  qa_visual_bounds(slot: number, index: number, zoom: number, out: number): number;
  qa_visual_bounds_all(slot: number, zoom: number, out: number): number;
  qa_segment_bounds(slot: number, index: number, out: number): number;
  qa_renderable(slot: number, index: number): number;
  qa_translate(slot: number, index: number, dx: number, dy: number, out: number, outPoints: number): number;
  qa_default_curvature(chord: number): number;
  qa_curvature_of(slot: number, index: number): number;
  qa_control_point(x1: number, y1: number, x2: number, y2: number, c: number, out: number): void;
  qa_drawn_path(slot: number, index: number, out: number, capacity: number): number;
  qa_smooth(points: number, count: number, out: number, capacity: number): number;
  qa_crop_rect(w: number, h: number, x: number, y: number, rw: number, rh: number, out: number): number;
}

const FIELDS = ["x", "y", "width", "height", "x1", "y1", "x2", "y2", "font_size", "arrow_curvature"] as const;
const POINTS_BIT = 1 << 10;
const TEXT_BIT = 1 << 11;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The estimate used where no canvas can measure: 0.6 em per character, 1.2 em high.
export const estimateText: TextMeasure = (text, size) => ({ width: 0.6 * size * [...text].length, height: 1.2 * size });

export class Geometry {
  private readonly x: Exports;
  private readonly recordSize: number;
  private scratch = 0; // a reused allocation for arguments and answers
  private scratchBytes = 0;
  // Annotations never change once made, so answers about one are kept with it.
  private readonly paths = new WeakMap<Annotation, Point[] | null>();
  private readonly renderable = new WeakMap<Annotation, boolean>();
  private readonly curvatures = new WeakMap<Annotation, number>();
  // Drawn bounds at a zoom (normalised, null when none), for the press's first pass.
  private reach = new WeakMap<Annotation, { zoom: number; bounds: Rect | null }>();
  measure: TextMeasure = estimateText;

  constructor(exports: Exports) {
    this.x = exports;
    this.recordSize = exports.qa_record_size();
  }

  private buffer(bytes: number): number {
    if (bytes > this.scratchBytes) {
      if (this.scratch) this.x.qa_free(this.scratch);
      this.scratchBytes = Math.max(bytes, 2 * this.scratchBytes, 4096);
      this.scratch = this.x.qa_alloc(this.scratchBytes);
    }
    return this.scratch;
  }
  private f64(ptr: number, n: number) {
    return new Float64Array(this.x.memory.buffer, ptr, n);
  }

  private loadList(slot: number, list: readonly Annotation[]) {
    const size = this.recordSize;
    const texts = list.map((a) => (a.text === undefined ? null : encoder.encode(a.text)));
    const pointCount = list.reduce((n, a) => n + (a.points?.length ?? 0), 0);
    const textBytes = texts.reduce((n, t) => n + (t?.length ?? 0), 0);
    const recordBytes = list.length * size * 8;
    const base = this.buffer(recordBytes + pointCount * 16 + textBytes + 8);
    const pointsAt = base + recordBytes;
    const textsAt = pointsAt + pointCount * 16;
    const records = this.f64(base, list.length * size);
    const points = this.f64(pointsAt, pointCount * 2);
    const bytes = new Uint8Array(this.x.memory.buffer, textsAt, textBytes);
    let p = 0;
    let t = 0;
    list.forEach((a, i) => {
      const r = i * size;
      let mask = 0;
      records[r] = KINDS.indexOf(a.kind);
      records[r + 2] = a.stroke_width;
      FIELDS.forEach((key, f) => {
        const v = a[key];
        records[r + 3 + f] = v ?? 0;
        if (v !== undefined && v !== null) mask |= 1 << f;
      });
      if (a.points) {
        mask |= POINTS_BIT;
        records[r + 13] = p;
        records[r + 14] = a.points.length;
        for (const q of a.points) {
          points[2 * p] = q.x;
          points[2 * p + 1] = q.y;
          p++;
        }
      }
      const encoded = texts[i];
      if (encoded) {
        mask |= TEXT_BIT;
        records[r + 15] = t;
        records[r + 16] = encoded.length;
        bytes.set(encoded, t);
        t += encoded.length;
      }
      records[r + 1] = mask;
    });
    this.x.qa_load(slot, base, list.length, pointsAt, textsAt);
  }

  private single(a: Annotation) {
    this.loadList(1, [a]);
  }

  // Forgets the kept bounds, e.g. after the measurer changed.
  invalidate() {
    this.reach = new WeakMap();
  }

  // The drawn bounds of each annotation at a zoom, computed in one call for those whose
  // bounds are not kept yet (an edit makes one new annotation; the others keep theirs).
  private boundsAt(list: readonly Annotation[], zoom: number): (Rect | null)[] {
    const missing = list.filter((a) => this.reach.get(a)?.zoom !== zoom);
    if (missing.length) {
      this.loadList(1, missing);
      const out = this.buffer(missing.length * 40 + 8);
      this.x.qa_visual_bounds_all(1, zoom, out);
      const v = this.f64(out, missing.length * 5);
      missing.forEach((a, i) => {
        const [ok, x, y, w, h] = v.subarray(5 * i, 5 * i + 5);
        const bounds = ok ? { x: Math.min(x, x + w), y: Math.min(y, y + h), width: Math.abs(w), height: Math.abs(h) } : null;
        this.reach.set(a, { zoom, bounds });
      });
    }
    return list.map((a) => this.reach.get(a)!.bounds);
  }

  // The indices of the annotations within tolerance of (x, y), nearest first. A point
  // within reach of an annotation lies inside its drawn bounds grown by the tolerance,
  // so only those annotations go to the compiled hit test, in their list order (its
  // stable sort then orders them as it would the whole list). Bounds that are missing
  // or not numbers never rule an annotation out.
  annotationsAt(list: readonly Annotation[], x: number, y: number, tolerance: number, zoom: number): number[] {
    const t = tolerance * (1 + 1e-9) + 1e-9;
    const near: number[] = [];
    this.boundsAt(list, zoom).forEach((b, i) => {
      const outside = !!b && (x < b.x - t || x > b.x + b.width + t || y < b.y - t || y > b.y + b.height + t);
      if (!outside) near.push(i);
    });
    if (!near.length) return [];
    this.loadList(1, near.map((i) => list[i]));
    const out = this.buffer(near.length * 4 + 8);
    const n = this.x.qa_annotations_at(1, x, y, tolerance, zoom, out);
    return Array.from(new Int32Array(this.x.memory.buffer, out, n), (j) => near[j]);
  }

  distance(a: Annotation, p: Point, zoom: number): number | null {
    this.single(a);
    const d = this.x.qa_distance(1, 0, p.x, p.y, zoom);
    return Number.isNaN(d) ? null : d;
  }

  private rect(ok: number, out: number): Rect | null {
    if (!ok) return null;
    const [x, y, width, height] = this.f64(out, 4);
    return { x, y, width, height };
  }
  visualBounds(a: Annotation, zoom: number): Rect | null {
    this.single(a);
    const out = this.buffer(32);
    return this.rect(this.x.qa_visual_bounds(1, 0, zoom, out), out);
  }
  segmentBounds(a: Annotation): Rect | null {
    this.single(a);
    const out = this.buffer(32);
    return this.rect(this.x.qa_segment_bounds(1, 0, out), out);
  }
  isRenderable(a: Annotation): boolean {
    let known = this.renderable.get(a);
    if (known === undefined) {
      this.single(a);
      known = this.x.qa_renderable(1, 0) === 1;
      this.renderable.set(a, known);
    }
    return known;
  }

  translate(a: Annotation, dx: number, dy: number): Annotation {
    this.single(a);
    const n = a.points?.length ?? 0;
    const out = this.buffer(this.recordSize * 8 + n * 16 + 8);
    const outPoints = out + this.recordSize * 8;
    this.x.qa_translate(1, 0, dx, dy, out, outPoints);
    const r = this.f64(out, this.recordSize);
    const moved: Annotation = { ...a };
    FIELDS.forEach((key, f) => {
      if (r[1] & (1 << f)) moved[key] = r[3 + f];
    });
    if (a.points) {
      const pts = this.f64(outPoints, 2 * n);
      moved.points = a.points.map((_, i) => ({ x: pts[2 * i], y: pts[2 * i + 1] }));
    }
    return moved;
  }

  defaultCurvature(chord: number): number {
    return this.x.qa_default_curvature(chord);
  }
  curvatureOf(a: Annotation): number {
    let known = this.curvatures.get(a);
    if (known === undefined) {
      this.single(a);
      known = this.x.qa_curvature_of(1, 0);
      this.curvatures.set(a, known);
    }
    return known;
  }
  controlPoint(start: Point, end: Point, curvature: number): Point {
    const out = this.buffer(16);
    this.x.qa_control_point(start.x, start.y, end.x, end.y, curvature, out);
    const [x, y] = this.f64(out, 2);
    return { x, y };
  }

  private points(call: (out: number, capacity: number) => number, capacity: number): Point[] | null {
    let out = this.buffer(capacity * 16 + 8);
    let n = call(out, capacity);
    if (n > capacity) {
      out = this.buffer(n * 16 + 8);
      n = call(out, n);
    }
    if (n < 0) return null;
    const v = this.f64(out, 2 * n);
    return Array.from({ length: n }, (_, i) => ({ x: v[2 * i], y: v[2 * i + 1] }));
  }

  // The smoothed path a traced arrow is drawn along (null for a plain curve); cached
  // per annotation object, which never changes once made.
  drawnPath(a: Annotation): Point[] | null {
    const cached = this.paths.get(a);
    if (cached !== undefined) return cached;
    this.single(a);
    const path = a.kind === "arrow" && a.points ? this.points((out, cap) => this.x.qa_drawn_path(1, 0, out, cap), 128) : null;
    this.paths.set(a, path);
    return path;
  }

  smooth(input: readonly Point[]): Point[] {
    const run = (capacity: number): [number, number] => {
      const at = this.buffer(input.length * 16 + capacity * 16 + 8);
      const v = this.f64(at, input.length * 2);
      input.forEach((p, i) => {
        v[2 * i] = p.x;
        v[2 * i + 1] = p.y;
      });
      const out = at + input.length * 16;
      return [this.x.qa_smooth(at, input.length, out, capacity), out];
    };
    let [n, out] = run(128);
    if (n > 128) [n, out] = run(n);
    const v = this.f64(out, 2 * n);
    return Array.from({ length: n }, (_, i) => ({ x: v[2 * i], y: v[2 * i + 1] }));
  }

  // The crop of a target on an image (rounded outward, clamped), or null when refused.
  cropRect(width: number, height: number, target: Rect): Rect | null {
    const out = this.buffer(32);
    return this.rect(this.x.qa_crop_rect(width, height, target.x, target.y, target.width, target.height, out), out);
  }
}

// Instantiates the module from its bytes; text sizes come from `geometry.measure`.
export async function instantiateGeometry(bytes: BufferSource): Promise<Geometry> {
  let geometry: Geometry | null = null;
  let memory: WebAssembly.Memory | null = null;
  const imports = {
    quorbit: {
      measure_text(ptr: number, length: number, fontSize: number, out: number) {
        if (!memory || !geometry) return;
        const text = decoder.decode(new Uint8Array(memory.buffer, ptr, length));
        const size = geometry.measure(text, fontSize);
        const v = new Float64Array(memory.buffer, out, 2);
        v[0] = size.width;
        v[1] = size.height;
      },
    },
  };
  const { instance } = await WebAssembly.instantiate(bytes, imports);
  const exports = instance.exports as unknown as Exports;
  memory = exports.memory;
  exports._initialize?.();
  geometry = new Geometry(exports);
  return geometry;
}

let shared: Promise<Geometry> | null = null;

// The page's one module, fetched once from the build's asset.
export function loadGeometry(): Promise<Geometry> {
  shared ??= import("../../../../generated/annotation-geometry.wasm?url")
    .then(({ default: url }) => fetch(url))
    .then((response) => {
      if (!response.ok) throw new Error("The annotation geometry could not be loaded.");
      return response.arrayBuffer();
    })
    .then(instantiateGeometry);
  return shared;
}
