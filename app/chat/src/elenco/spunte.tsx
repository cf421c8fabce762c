// A message's delivery state as the list and the bubbles draw it.
import { t } from '../lingua/lingua';

const STATI: Record<number, { etichetta: string; classe: string; d: string }> = {
  0: { etichetta: 'In attesa', classe: 'attesa', d: 'M12 4a8 8 0 1 0 0 16a8 8 0 1 0 0-16M12 8v4l3 2' },
  9: { etichetta: 'Non inviato', classe: 'fallito', d: 'M12 5v9M12 18v1' },
  1: { etichetta: 'Inviato', classe: 'inviato', d: 'M5 13l4 4l10-10' },
  2: { etichetta: 'Consegnato', classe: 'consegnato', d: 'M2 13l4 4l10-10M10 16l1 1l10-10' },
  3: { etichetta: 'Letto', classe: 'letto', d: 'M2 13l4 4l10-10M10 16l1 1l10-10' },
};

export function Spunte({ stato }: { stato: number | undefined }) {
  const s = STATI[stato ?? 1] ?? STATI[1];
  return (
    <svg class={`spunte ${s.classe}`} viewBox="0 0 24 24" role="img" aria-label={t(s.etichetta)}>
      <path d={s.d} />
    </svg>
  );
}
