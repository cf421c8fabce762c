// The call tones, made with an oscillator and repeated until stopped (the first beep at
// once): the ring-back of an outgoing call and the ringing of an incoming one.
export type Tono = 'ritorno' | 'squillo';

const TONI: Record<Tono, { frequenza: number; volume: number; beep: number; periodo: number }> = {
  ritorno: { frequenza: 425, volume: 0.06, beep: 1, periodo: 4 },
  squillo: { frequenza: 660, volume: 0.12, beep: 0.4, periodo: 1.5 },
};

export interface Toni {
  suona(tono: Tono): void;
  ferma(): void;
}

export class ToniAudio implements Toni {
  #contesto?: AudioContext;
  #ripeti?: ReturnType<typeof setInterval>;

  suona(tono: Tono): void {
    this.ferma();
    const t = TONI[tono];
    const beep = () => {
      try {
        this.#contesto ??= new AudioContext();
        const c = this.#contesto;
        const osc = c.createOscillator();
        const guadagno = c.createGain();
        osc.frequency.value = t.frequenza;
        guadagno.gain.value = t.volume;
        osc.connect(guadagno).connect(c.destination);
        osc.start();
        osc.stop(c.currentTime + t.beep);
      } catch {
        // no audio output: the call goes on without its tone
      }
    };
    beep();
    this.#ripeti = setInterval(beep, t.periodo * 1000);
  }

  ferma(): void {
    if (this.#ripeti !== undefined) clearInterval(this.#ripeti);
    this.#ripeti = undefined;
  }
}
