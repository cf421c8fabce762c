// Draws the app icon (a speech bubble on the accent colour), so the build needs
// no binary asset in the repository.
import pngjs from 'pngjs';

const ACCENTO = [0x1f, 0x7a, 0x5c];

// Coverage of a pixel by a shape given as a signed-distance function, for soft edges.
const copertura = (d) => Math.max(0, Math.min(1, 0.5 - d));

function distanzaRettangoloArrotondato(x, y, cx, cy, mezzaL, mezzaA, raggio) {
  const qx = Math.abs(x - cx) - mezzaL + raggio;
  const qy = Math.abs(y - cy) - mezzaA + raggio;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - raggio;
}

export function disegnaIcona(lato = 256) {
  const s = lato / 256;
  const png = new pngjs.PNG({ width: lato, height: lato });
  for (let y = 0; y < lato; y++) {
    for (let x = 0; x < lato; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      const fondo = copertura(distanzaRettangoloArrotondato(px, py, 128 * s, 128 * s, 120 * s, 120 * s, 56 * s));
      const nuvola = copertura(distanzaRettangoloArrotondato(px, py, 128 * s, 118 * s, 72 * s, 54 * s, 40 * s));
      // the bubble's tail: a triangle under its lower left side
      const inCoda = py > 150 * s && py < 200 * s && px > 84 * s && px < 84 * s + (200 * s - py) * 0.9;
      const bianco = Math.max(nuvola, inCoda ? 1 : 0);
      const o = (y * lato + x) * 4;
      for (let c = 0; c < 3; c++) png.data[o + c] = Math.round(ACCENTO[c] * (1 - bianco) + 255 * bianco);
      png.data[o + 3] = Math.round(255 * fondo);
    }
  }
  return pngjs.PNG.sync.write(png);
}
