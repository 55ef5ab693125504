// What the router hands every surface: the card's id for the preview, pinned and quick
// peek windows, and whether the card is pinned in a window of its own.
export interface SurfaceProps {
  id?: string | null;
  pinned?: boolean;
}
