// Which videos a group call receives, and at which quality: a shared screen wins over every
// camera; otherwise the call screen's wishes, reduced when many cameras are on.
export type Qualita = 'alta' | 'media' | 'bassa';

export interface VideoDisponibile {
  cifrata: boolean;
  muta: boolean;
}

export interface PartecipanteVisto {
  identita: string;
  camera?: VideoDisponibile;
  schermo?: VideoDisponibile;
}

export interface SceltaVideo {
  schermo?: string;                        // the sharer whose screen is received
  camere: Map<string, Qualita>;            // identity → quality of its camera
}

export const MOLTE_CAMERE = 9;

const usabile = (v?: VideoDisponibile) => v !== undefined && v.cifrata && !v.muta;

export function scegliVideo(
  partecipanti: readonly PartecipanteVisto[],
  mioSchermo: string,
  desideri: ReadonlyMap<string, Qualita>,
): SceltaVideo {
  const condivide = partecipanti.find((p) => p.identita !== mioSchermo && usabile(p.schermo));
  if (condivide) return { schermo: condivide.identita, camere: new Map() };
  const conCamera = new Set(partecipanti.filter((p) => usabile(p.camera)).map((p) => p.identita));
  const scelti = [...desideri].filter(([id]) => conCamera.has(id));
  const molteCamere = conCamera.size > MOLTE_CAMERE;
  const moltiDesideri = scelti.length > MOLTE_CAMERE;
  const camere = new Map<string, Qualita>();
  for (const [id, q] of scelti) {
    let qualita = q;
    if (molteCamere && qualita === 'media') qualita = 'bassa';
    if (moltiDesideri && qualita === 'alta') qualita = 'media';
    camere.set(id, qualita);
  }
  return { camere };
}

// A screen-share connection of a participant, and a broadcast spectator, are not participants.
export const SUFFISSO_SCHERMO = '__schermo';
export const SUFFISSO_SPETTATORE = '__spett';
export const eSchermo = (identita: string) => identita.endsWith(SUFFISSO_SCHERMO);
export const eSpettatore = (identita: string) => identita.endsWith(SUFFISSO_SPETTATORE);
export const ePartecipante = (identita: string) => !eSchermo(identita) && !eSpettatore(identita);
