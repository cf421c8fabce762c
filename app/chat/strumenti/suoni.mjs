// Synthesises the five notification sounds, so the build needs no binary asset in the
// repository. Each is a short mono 16-bit tone shaped by its own partials and envelope.
import wavefile from 'wavefile';

const CAMPIONI_S = 44100;

// partials: [frequency Hz, amplitude, decay per second]; glide: pitch change per second
const SUONI = {
  goccia: { durata: 0.35, parziali: [[1400, 0.8, 14]], glide: -1.6 },
  campanella: { durata: 1.2, parziali: [[880, 0.5, 3], [2210, 0.25, 5], [3520, 0.12, 8]], glide: 0 },
  nota: { durata: 0.6, parziali: [[659.25, 0.6, 5], [1318.5, 0.15, 8]], glide: 0 },
  bolla: { durata: 0.25, parziali: [[500, 0.8, 12]], glide: 3.5 },
  arpa: { durata: 1.0, parziali: [[523.25, 0.35, 4], [659.25, 0.3, 4], [783.99, 0.3, 4]], arpeggio: 0.07 },
};

export const NOMI_SUONI = Object.keys(SUONI);

export function sintetizzaSuono(nome) {
  const s = SUONI[nome];
  const n = Math.round(s.durata * CAMPIONI_S);
  const campioni = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    const t = i / CAMPIONI_S;
    let v = 0;
    s.parziali.forEach(([f, a, decadimento], k) => {
      const inizio = (s.arpeggio ?? 0) * k;
      if (t < inizio) return;
      const tt = t - inizio;
      const fase = 2 * Math.PI * f * (tt + (s.glide ?? 0) * tt * tt / 2);
      v += a * Math.sin(fase) * Math.exp(-decadimento * tt);
    });
    // 5 ms fade in and out against clicks
    const bordo = Math.min(1, t / 0.005, (s.durata - t) / 0.005);
    campioni[i] = Math.round(Math.max(-1, Math.min(1, v * bordo)) * 32767);
  }
  const wav = new wavefile.WaveFile();
  wav.fromScratch(1, CAMPIONI_S, '16', campioni);
  return Buffer.from(wav.toBuffer());
}
