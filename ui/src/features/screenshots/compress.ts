// The compressor, fetched the first time a picture is uploaded.
export async function compressImage(input: Blob | string): Promise<string> {
  const m = await import('./imageCompressor');
  return m.compressImage(input);
}

/** Opens nothing itself: takes the chosen file of an input, compressed, or undefined on failure. */
export async function compressChosen(input: HTMLInputElement): Promise<string | undefined> {
  const file = input.files?.[0];
  if (!file) return undefined;
  try {
    return await compressImage(file);
  } catch {
    return undefined;
  }
}
