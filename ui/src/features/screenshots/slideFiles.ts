// Slides drawn to PNG files for the exports. The page draws each picture (the editor's own
// drawing, so what it shows is what is saved) and a few Workers encode them, so the page stays
// free while a large PNG is made; where the browser has no OffscreenCanvas or no Workers the page
// encodes it itself.
import type { ImageMap, Slide } from '../../canvas';
import { noteExportStep, noteExportTime } from '../../lib/exports';
import { slideCanvas } from './render';

export interface SlideFiles {
  /** The slide drawn at width × height, now, as a PNG file once encoded. */
  png(slide: Slide, width: number, height: number, cache: ImageMap): Promise<Blob>;
  /** Lets the encoders go; a file still being encoded is not saved (its promise rejects). */
  close(): void;
}

// The workers' replies: the file, or why there is none.
interface Encoded {
  id: number;
  blob?: Blob;
  error?: string;
  ms?: number;
}

function encodesOffPage(): boolean {
  return (
    typeof Worker === 'function' &&
    typeof OffscreenCanvas === 'function' &&
    typeof OffscreenCanvas.prototype.convertToBlob === 'function' &&
    typeof createImageBitmap === 'function'
  );
}

// Encoders beside the page: enough to keep up with the pause after each file, one core left.
function encoderCount(): number {
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(3, cores - 1));
}

function pageBlob(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => {
      // The pixels go at once rather than whenever the collector comes by: an export draws many.
      canvas.width = canvas.height = 0;
      if (b) resolve(b);
      else reject('the image could not be encoded');
    }, 'image/png'),
  );
}

class EncoderPool {
  private readonly workers: Array<{ worker: Worker; jobs: number }> = [];
  private readonly waiting = new Map<number, { resolve: (b: Blob) => void; reject: (e: string) => void; on: number }>();
  private nextId = 1;
  private failed: string | null = null;

  constructor(count: number) {
    for (let n = 0; n < count; n++) {
      const worker = new Worker(new URL('./encodeWorker.ts', import.meta.url), { type: 'module' });
      worker.onmessage = (e: MessageEvent<Encoded>) => this.answered(e.data);
      // A worker that cannot start or stops on an error takes the export with it.
      worker.onerror = (e: ErrorEvent) => this.fail(`the image encoder stopped (${e.message || 'it could not run'})`);
      worker.onmessageerror = () => this.fail('the image encoder stopped (its answer could not be read)');
      this.workers.push({ worker, jobs: 0 });
    }
  }

  encode(bitmap: ImageBitmap): Promise<Blob> {
    if (this.failed !== null) {
      bitmap.close();
      return Promise.reject(this.failed);
    }
    const id = this.nextId++;
    let on = 0;
    for (let n = 1; n < this.workers.length; n++) if (this.workers[n].jobs < this.workers[on].jobs) on = n;
    this.workers[on].jobs++;
    return new Promise<Blob>((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, on });
      // Handed over, not copied: the page keeps no pixels of it.
      this.workers[on].worker.postMessage({ id, bitmap }, [bitmap]);
    });
  }

  close(): void {
    for (const { worker } of this.workers) worker.terminate();
    this.fail('the export was stopped');
  }

  private answered(reply: Encoded): void {
    const job = this.waiting.get(reply.id);
    if (!job) return;
    this.waiting.delete(reply.id);
    this.workers[job.on].jobs--;
    if (reply.blob) {
      if (reply.ms !== undefined) noteExportTime('encode', reply.ms);
      job.resolve(reply.blob);
    } else {
      job.reject(`the image could not be encoded (${reply.error ?? 'no reason given'})`);
    }
  }

  private fail(why: string): void {
    if (this.failed === null) this.failed = why;
    for (const job of this.waiting.values()) job.reject(this.failed);
    this.waiting.clear();
    for (const w of this.workers) w.jobs = 0;
  }
}

/** Draws and encodes the slides of one export; close() it when the export ends. */
export function slideFiles(): SlideFiles {
  let pool: EncoderPool | null = null;
  return {
    png(slide, width, height, cache) {
      const since = performance.now();
      const canvas = slideCanvas(slide, width, height, cache);
      if (!encodesOffPage()) {
        noteExportStep('draw', since);
        const encoding = performance.now();
        return pageBlob(canvas).then((b) => (noteExportStep('encode', encoding), b));
      }
      pool ??= new EncoderPool(encoderCount());
      const encoders = pool;
      const taken = createImageBitmap(canvas);
      // The bitmap holds the pixels now; the canvas's go at once.
      const dropCanvas = () => void (canvas.width = canvas.height = 0);
      taken.then(dropCanvas, dropCanvas);
      return taken.then((bitmap) => {
        noteExportStep('draw', since);
        return encoders.encode(bitmap);
      });
    },
    close() {
      pool?.close();
      pool = null;
    },
  };
}
