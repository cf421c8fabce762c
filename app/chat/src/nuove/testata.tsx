// The top of these panels: the back control and the title.
import { t } from '../lingua/lingua';

export function Testata({ titolo, chiudi }: { titolo: string; chiudi(): void }) {
  return (
    <header>
      <button type="button" class="indietro" aria-label={t('Indietro')} title={t('Indietro')} onClick={() => chiudi()}>
        ←
      </button>
      <h1>{titolo}</h1>
    </header>
  );
}
