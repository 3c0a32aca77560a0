// Encodes the pictures the page draws as PNG files, off the page's thread (see slideFiles.ts).
interface Job {
  id: number;
  bitmap: ImageBitmap;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (e) => {
  const { id, bitmap } = e.data;
  const since = performance.now();
  void (async () => {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    // The picture as it is, pixel for pixel: taken over where the browser can, else copied once.
    const taker = canvas.getContext('bitmaprenderer');
    if (taker) {
      taker.transferFromImageBitmap(bitmap);
    } else {
      const ctx = canvas.getContext('2d');
      if (!ctx) throw new Error('no drawing context');
      ctx.drawImage(bitmap, 0, 0);
      bitmap.close();
    }
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    canvas.width = canvas.height = 0;
    scope.postMessage({ id, blob, ms: performance.now() - since });
  })().catch((err: unknown) => scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) }));
};
