// A QR code as a scalable vector image: level M, 5-unit cells, 2 cells of quiet margin.
import QRCode from 'qrcode';
import { useMemo } from 'preact/hooks';

const CELLA = 5;
const MARGINE = 2;

// One path of unit squares, so the image stays a single element however large the code.
export function percorsoQr(testo: string): { lato: number; d: string } {
  const { size, data } = QRCode.create(testo, { errorCorrectionLevel: 'M' }).modules;
  let d = '';
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++)
      if (data[y * size + x]) d += `M${(x + MARGINE) * CELLA} ${(y + MARGINE) * CELLA}h${CELLA}v${CELLA}h-${CELLA}z`;
  return { lato: (size + 2 * MARGINE) * CELLA, d };
}

export function Qr({ testo, etichetta, classe }: { testo: string; etichetta: string; classe?: string }) {
  const { lato, d } = useMemo(() => percorsoQr(testo), [testo]);
  return (
    <svg class={classe ? `qr ${classe}` : 'qr'} viewBox={`0 0 ${lato} ${lato}`} role="img" aria-label={etichetta} shape-rendering="crispEdges">
      <rect width={lato} height={lato} fill="#fff" />
      <path d={d} fill="#000" />
    </svg>
  );
}
