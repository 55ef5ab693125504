// The voice overlay surface; its feature fills it in. It paints nothing of its own:
// the overlay floats over other applications.
export function VoiceOverlaySurface() {
  return <div class="tm-voice-overlay" data-placeholder="Voice overlay" />;
}
