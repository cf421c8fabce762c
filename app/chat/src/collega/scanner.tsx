// The camera scanner: the live picture, a viewfinder and "Annulla"; every frame goes to
// the QR decoder until a payload with the wanted prefix appears.
import jsQR from 'jsqr';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { spingiIndietro } from '../shell/tastiera';

export function Scanner({ prefisso, letto, annulla }: { prefisso: string; letto: (testo: string) => void; annulla: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [senzaCamera, impostaSenzaCamera] = useState(false);

  useEffect(() => spingiIndietro(annulla), []);

  useEffect(() => {
    let flusso: MediaStream | null = null;
    let fermo = false;
    let giro = 0;
    const tela = document.createElement('canvas');
    const contesto = tela.getContext('2d', { willReadFrequently: true });
    const esamina = () => {
      const v = video.current;
      if (fermo || !v || !contesto) return;
      if (v.readyState >= v.HAVE_ENOUGH_DATA && v.videoWidth > 0) {
        // Setting a canvas size, even an unchanged one, reallocates and clears its bitmap.
        if (tela.width !== v.videoWidth || tela.height !== v.videoHeight) {
          tela.width = v.videoWidth;
          tela.height = v.videoHeight;
        }
        contesto.drawImage(v, 0, 0);
        const immagine = contesto.getImageData(0, 0, tela.width, tela.height);
        const codice = jsQR(immagine.data, immagine.width, immagine.height, { inversionAttempts: 'dontInvert' });
        if (codice && codice.data.startsWith(prefisso)) {
          fermo = true;
          letto(codice.data);
          return;
        }
      }
      giro = requestAnimationFrame(esamina);
    };
    navigator.mediaDevices
      ?.getUserMedia({ video: { facingMode: { ideal: 'environment' } }, audio: false })
      .then((s) => {
        if (fermo) {
          s.getTracks().forEach((tr) => tr.stop());
          return;
        }
        flusso = s;
        const v = video.current!;
        v.srcObject = s;
        void v.play().catch(() => {});
        giro = requestAnimationFrame(esamina);
      })
      .catch(() => impostaSenzaCamera(true)) ?? impostaSenzaCamera(true);
    return () => {
      fermo = true;
      cancelAnimationFrame(giro);
      flusso?.getTracks().forEach((tr) => tr.stop());
    };
  }, [prefisso]);

  return (
    <div class="scanner">
      {senzaCamera ? (
        <p class="errore">{t('Fotocamera non disponibile: controlla il permesso nelle impostazioni del telefono.')}</p>
      ) : (
        <div class="mirino">
          <video ref={video} muted playsInline />
          <div class="cornice" aria-hidden="true" />
        </div>
      )}
      <button onClick={annulla}>{t('Annulla')}</button>
    </div>
  );
}
