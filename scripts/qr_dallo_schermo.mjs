// Prints the text of the link QR shown on the screen (the desktop window's link screen),
// so the development phone can approve it without anyone copying it by hand.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const richiedi = createRequire(new URL('../app/chat/package.json', import.meta.url));
const jsQR = richiedi('jsqr');
const { PNG } = richiedi('pngjs');

const cartella = mkdtempSync(join(tmpdir(), 'orvena-qr-'));
try {
  const file = join(cartella, 'schermo.png');
  const foto = spawnSync('/usr/bin/python3', ['-c', 'import sys; from PIL import ImageGrab; ImageGrab.grab().save(sys.argv[1])', file], {
    encoding: 'utf8',
  });
  if (foto.status !== 0) throw new Error(`schermo non leggibile: ${foto.stderr.trim()}`);
  const png = PNG.sync.read(readFileSync(file));
  const testo = jsQR(new Uint8ClampedArray(png.data), png.width, png.height, { inversionAttempts: 'dontInvert' })?.data;
  if (!testo?.startsWith('DIVODIDIRA:COLLEGA:')) throw new Error('Nessun QR di collegamento sullo schermo: in Orvena Chat premi «Mostra il QR».');
  console.log(testo);
} catch (e) {
  console.error(e.message);
  process.exitCode = 1;
} finally {
  rmSync(cartella, { recursive: true, force: true });
}
