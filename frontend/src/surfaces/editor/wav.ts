// The web recorder's WAV: mono 16 kHz PCM16 in a RIFF "WAVE" file, resampled by
// averaging the source samples that fall into each output sample, and the speech check
// the desktop's recorder makes too.
export const WAV_RATE = 16_000;

export function resample(samples: Float32Array, rate: number): Float32Array {
  if (!Number.isFinite(rate) || rate <= 0) throw new Error("Invalid microphone sample rate");
  if (rate === WAV_RATE) return samples;
  const length = Math.floor((samples.length * WAV_RATE) / rate);
  const out = new Float32Array(length);
  const step = rate / WAV_RATE;
  for (let i = 0; i < length; i++) {
    const start = Math.floor(i * step);
    const end = Math.max(start + 1, Math.min(samples.length, Math.floor((i + 1) * step)));
    let sum = 0;
    for (let j = start; j < end; j++) sum += samples[j];
    out[i] = sum / (end - start);
  }
  return out;
}

export function encodeWav(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(44 + samples.length * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, 36 + samples.length * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // one channel
  view.setUint32(24, WAV_RATE, true);
  view.setUint32(28, WAV_RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, samples.length * 2, true);
  samples.forEach((s, i) => {
    const v = Math.max(-1, Math.min(1, s));
    view.setInt16(44 + i * 2, Math.round(v < 0 ? v * 32768 : v * 32767), true);
  });
  return bytes;
}

export function rms(samples: Float32Array): number {
  if (!samples.length) return 0;
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / samples.length);
}

// More than 0.2 s of audio louder than an rms of 0.003.
export const hasSpeech = (samples: Float32Array, rate: number) => samples.length / rate > 0.2 && rms(samples) > 0.003;

// The meter level of one block: (dB + 60) / 60 above −60 dB, at most 1.
export function level(block: Float32Array): number {
  const r = rms(block);
  if (r <= 0) return 0;
  const db = 20 * Math.log10(r);
  return db > -60 ? Math.min(1, (db + 60) / 60) : 0;
}

export function base64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
