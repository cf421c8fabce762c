// Reads one of the page's own files, bypassing the cache. Qt 6.4's web engine cannot
// fetch its custom scheme, so a failed fetch falls back to XMLHttpRequest.
function leggiConXhr(url: string): Promise<Uint8Array<ArrayBuffer>> {
  return new Promise((risolvi, rifiuta) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    xhr.onload = () => {
      if (xhr.status === 200 || (xhr.status === 0 && xhr.response)) risolvi(new Uint8Array(xhr.response));
      else rifiuta(new Error(`${url}: ${xhr.status}`));
    };
    xhr.onerror = () => rifiuta(new Error(`${url}: lettura non riuscita`));
    xhr.send();
  });
}

export async function leggiFileApp(nome: string): Promise<Uint8Array<ArrayBuffer>> {
  const url = new URL(nome, document.baseURI).href;
  let risposta: Response;
  try {
    risposta = await fetch(url, { cache: 'no-store' });
  } catch {
    return leggiConXhr(url);
  }
  if (!risposta.ok) throw new Error(`${nome}: ${risposta.status}`);
  return new Uint8Array(await risposta.arrayBuffer());
}
