// What the shell does with the deep links the host hands over (window.__orvenaLink):
// work that needs the account waits until it is registered.
import { t } from '../lingua/lingua';
import { api, comandoNucleo } from '../ponte';
import { riconosciLink, nomePerInvito, type LinkRiconosciuto } from './collegamenti';
import type { Impostazioni } from './impostazioni';

export interface AzioniLink {
  avviso(testo: string): void;
  erroreAvviso(e: unknown): void;
  apriChat(id: string): void;
  ricaricaElenco(): void;
}

const TRUFFA =
  'Per sicurezza i codici di accesso a un computer si inquadrano solo da Orvena Chat › Profilo › Accedi a Orvena Social. Se qualcuno ti ha mandato questo codice o ti ha chiesto di inquadrarlo, è una truffa: non fare nulla.';

export class LinkProfondi {
  readonly #impostazioni: Impostazioni;
  readonly #azioni: AzioniLink;
  readonly #origine: string;
  #inviti: string[] = [];

  constructor(impostazioni: Impostazioni, azioni: AzioniLink, origineServer: string) {
    this.#impostazioni = impostazioni;
    this.#azioni = azioni;
    this.#origine = origineServer;
  }

  // The kind of a recognised link (the caller then runs `esegui` once registered), or null.
  ricevi(link: string): LinkRiconosciuto['tipo'] | null {
    const r: LinkRiconosciuto | null = riconosciLink(String(link), this.#origine);
    if (!r || r.tipo === 'invalido') return null;
    if (r.tipo === 'gruppo') this.#inviti.push(r.server);
    else if (r.tipo === 'invito') this.#impostazioni.salvaInvitoDa(r.valore);
    else if (r.tipo === 'socialComputer' && r.forma === 'qr') this.#azioni.avviso(t(TRUFFA));
    // Call links and the social sheets belong to screens not built yet: recognised, not acted on.
    return r.tipo;
  }

  // Pending work, once the account is registered.
  async esegui(): Promise<void> {
    for (const link of this.#inviti.splice(0)) {
      try {
        await comandoNucleo('invito_entra', { link });
        this.#azioni.avviso(t('Richiesta mandata: entri nel gruppo appena un amministratore apre Orvena Chat.'));
      } catch (e) {
        this.#azioni.erroreAvviso(e);
      }
    }
    const da = this.#impostazioni.leggiInvitoDa();
    if (!da) return;
    try {
      const r = await api.azione('', { a: 'accetta_invito', da });
      this.#impostazioni.rimuoviInvitoDa();
      const { nome, nomeUtente } = nomePerInvito(da);
      await api.apriChat(r.invitante, nome, nomeUtente);
      this.#azioni.ricaricaElenco();
      this.#azioni.apriChat(r.invitante);
    } catch (e) {
      this.#impostazioni.rimuoviInvitoDa();
      this.#azioni.erroreAvviso(e);
    }
  }
}
