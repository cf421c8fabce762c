// The call's audio figures for the diagnostic log: what went out, what came in, how much
// of it had to be concealed, and the network path. Counts and states only, never content.
import { Track, type Room } from 'livekit-client';

export interface StatisticheChiamata {
  inviatiByte: number;
  inviatiPacchetti: number;
  livelloMicrofono: number;
  ricevutiByte: number;
  ricevutiPacchetti: number;
  persi: number;
  livelloEntrata: number;
  campioni: number;
  nascosti: number;
  erroriCifratura: number;
  partecipanti: number;
  percorso: string;
  microfono: string;
  elementiAudio: string;
  audioPermesso: boolean;
  visibilita: string;
  uscitaAudio: string;
}

type Voce = Record<string, unknown>;
const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function percorsoDi(stats: Map<string, Voce>): string {
  for (const s of stats.values()) {
    if (s.type !== 'candidate-pair' || !(s.nominated || s.selected) || s.state !== 'succeeded') continue;
    const locale = stats.get(String(s.localCandidateId));
    const remoto = stats.get(String(s.remoteCandidateId));
    if (locale && remoto) return `${locale.candidateType}/${locale.protocol}→${remoto.candidateType}/${remoto.protocol}`;
  }
  return '';
}

export async function raccogliStatistiche(room: Room, erroriCifratura: number): Promise<StatisticheChiamata> {
  const s: StatisticheChiamata = {
    inviatiByte: 0, inviatiPacchetti: 0, livelloMicrofono: 0, ricevutiByte: 0, ricevutiPacchetti: 0, persi: 0,
    livelloEntrata: 0, campioni: 0, nascosti: 0, erroriCifratura, partecipanti: room.remoteParticipants.size,
    percorso: '', microfono: 'assente', elementiAudio: '', audioPermesso: room.canPlaybackAudio,
    visibilita: document.visibilityState, uscitaAudio: '',
  };
  const microfono = room.localParticipant.getTrackPublication(Track.Source.Microphone)?.track;
  if (microfono) {
    s.microfono = `${microfono.mediaStreamTrack.readyState}${microfono.isMuted ? ' muto' : ''}`;
    const stats = await microfono.getRTCStatsReport?.();
    stats?.forEach((v: Voce) => {
      if (v.type === 'outbound-rtp') {
        s.inviatiByte += numero(v.bytesSent);
        s.inviatiPacchetti += numero(v.packetsSent);
      } else if (v.type === 'media-source') s.livelloMicrofono = Math.max(s.livelloMicrofono, numero(v.audioLevel));
    });
    if (stats) s.percorso = percorsoDi(stats as unknown as Map<string, Voce>);
  }
  for (const p of room.remoteParticipants.values()) {
    for (const pub of p.audioTrackPublications.values()) {
      const stats = await pub.track?.getRTCStatsReport?.();
      stats?.forEach((v: Voce) => {
        if (v.type !== 'inbound-rtp') return;
        s.ricevutiByte += numero(v.bytesReceived);
        s.ricevutiPacchetti += numero(v.packetsReceived);
        s.persi += numero(v.packetsLost);
        s.livelloEntrata = Math.max(s.livelloEntrata, numero(v.audioLevel));
        s.campioni += numero(v.totalSamplesReceived);
        s.nascosti += numero(v.concealedSamples);
      });
      if (stats && !s.percorso) s.percorso = percorsoDi(stats as unknown as Map<string, Voce>);
    }
  }
  const elementi = [...document.querySelectorAll<HTMLAudioElement>('audio[data-chiamata]')];
  s.elementiAudio = elementi.map((a) => (a.paused ? 'fermo' : 'in riproduzione')).join(',');
  const uscita = (elementi[0] as (HTMLAudioElement & { sinkId?: string }) | undefined)?.sinkId;
  s.uscitaAudio = uscita || 'predefinita';
  return s;
}

const quota = (parte: number, tutto: number) => (tutto > 0 ? Math.round((parte / tutto) * 1000) / 10 : 0);

export function rigaStatistiche(s: StatisticheChiamata, conUscita: boolean): string {
  return (
    `statistiche: inviati ${s.inviatiByte} B ${s.inviatiPacchetti} pacchetti livello ${s.livelloMicrofono.toFixed(2)}` +
    ` · ricevuti ${s.ricevutiByte} B ${s.ricevutiPacchetti} pacchetti persi ${s.persi} livello ${s.livelloEntrata.toFixed(2)}` +
    ` campioni ${s.campioni} nascosti ${quota(s.nascosti, s.campioni)}%` +
    ` · errori cifratura ${s.erroriCifratura} · partecipanti ${s.partecipanti} · percorso ${s.percorso || '-'}` +
    ` · microfono ${s.microfono} · audio ${s.elementiAudio || '-'} ${s.audioPermesso ? 'permesso' : 'bloccato'}` +
    ` · pagina ${s.visibilita}${conUscita ? ` · uscita ${s.uscitaAudio}` : ''}`
  );
}
