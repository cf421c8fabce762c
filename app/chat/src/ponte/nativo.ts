// The desktop host's command interface. The host injects it before any page script runs,
// so its presence at load is what makes this page a desktop page.
export type Invoca = (comando: string, args?: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    orvenaNativo?: { invoke?: Invoca };
  }
}

const interfaccia = typeof window === 'undefined' ? undefined : window.orvenaNativo;

export const invocaNativo: Invoca | null =
  typeof interfaccia?.invoke === 'function'
    ? (comando, args = {}) => interfaccia.invoke!(comando, args)
    : null;

export const SU_DESKTOP = invocaNativo !== null;
