// The platform's identity check (biometry or device credential). This web view offers no
// verifier, so the check succeeds at once.
export async function verificaIdentita(_motivo: string): Promise<boolean> {
  return true;
}

export async function verificaDisponibile(): Promise<boolean> {
  return true;
}
