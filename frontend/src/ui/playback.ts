// The sentence shown where a recording cannot be played, in place of a player that
// stays black: why the web view gave up, in words a user can act on.

// MediaError codes (the HTML media element's error).
const MEDIA_ERR_ABORTED = 1;
const MEDIA_ERR_NETWORK = 2;
const MEDIA_ERR_DECODE = 3;
const MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

const lead = "This recording can’t be played: ";

// From the element's `error` after its "error" event.
export function playbackError(error: { code: number } | null | undefined): string {
  switch (error?.code) {
    case MEDIA_ERR_ABORTED:
      return `${lead}loading it was stopped.`;
    case MEDIA_ERR_NETWORK:
      return `${lead}its file could not be read.`;
    case MEDIA_ERR_DECODE:
      return `${lead}its video could not be decoded.`;
    case MEDIA_ERR_SRC_NOT_SUPPORTED:
      return `${lead}no video decoder for it is installed on this computer.`;
    default:
      return `${lead}the player stopped without saying why.`;
  }
}

// From a refused `play()`: the element's own error when it has one, else the refusal's;
// null for a play that a pause or a new source merely cut short.
export function playRefused(element: HTMLMediaElement, refusal: unknown): string | null {
  if (element.error) return playbackError(element.error);
  if (refusal instanceof Error && refusal.name === "AbortError") return null;
  const detail = refusal instanceof Error && refusal.message.trim() ? refusal.message.trim() : "";
  return detail ? `${lead}${detail.endsWith(".") ? detail : `${detail}.`}` : playbackError(null);
}
