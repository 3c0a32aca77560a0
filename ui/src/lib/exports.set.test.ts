// A multi-file export in the desktop window: each file is made only once the one before it has
// been handed over and taken, and a set that cannot finish is ended so that nothing of it stays.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge, type NativeBridge } from '../bridge';
import { downloadFiles } from './exports';

// Node has no FileReader; this one reads as the browser's does.
class NodeFileReader {
  result: string | null = null;
  error: Error | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  readAsDataURL(blob: Blob) {
    void blob.arrayBuffer().then((b) => {
      this.result = `data:${blob.type};base64,${Buffer.from(b).toString('base64')}`;
      this.onload?.();
    });
  }
}

let log: string[];
let failOn: string | null;

const shell: NativeBridge = {
  async invoke(cmd, args = {}) {
    log.push(`${cmd}${args.name ? ` ${String(args.name)}` : ''}`);
    // Answered later, as the window answers from its worker pool.
    await new Promise((r) => setTimeout(r, 1));
    if (cmd === 'download_set_begin') return 7;
    if (args.set !== 7) throw 'wrong set';
    if (cmd === 'download_set_add') {
      if (args.name === failOn) throw `Could not save ${String(args.name)}: the disk is full`;
      expect(args.data).toBe(Buffer.from(`bytes of ${String(args.name)}`).toString('base64'));
      log.push(`taken ${String(args.name)}`);
      return null;
    }
    if (cmd === 'download_set_commit') return ['/d/f-0.png', '/d/f-1.png'];
    return null;
  },
  listen: () => Promise.resolve(1),
  unlisten: () => {},
  emit: () => Promise.resolve(),
};

beforeEach(() => {
  log = [];
  failOn = null;
  Object.assign(globalThis, { window: { __OSTREL__: shell }, FileReader: NodeFileReader });
  setBridge(shell);
});
afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

const make = (throwAt = -1) => async (i: number) => {
  log.push(`make ${i}`);
  if (i === throwAt) throw `f-${i}.png: the image could not be encoded`;
  return { name: `f-${i}.png`, content: new Blob([`bytes of f-${i}.png`], { type: 'image/png' }) };
};

describe('downloadFiles in the desktop window', () => {
  it('makes each file only after the one before it was taken, then commits', async () => {
    await expect(downloadFiles(2, make())).resolves.toEqual({ folder: '/d', names: ['f-0.png', 'f-1.png'] });
    expect(log).toEqual([
      'download_set_begin',
      'make 0',
      'download_set_add f-0.png',
      'taken f-0.png',
      'make 1',
      'download_set_add f-1.png',
      'taken f-1.png',
      'download_set_commit',
    ]);
  });

  it('ends the set when a file fails, when one cannot be made and when the page is gone', async () => {
    const cases: Array<{ what: string; run: () => Promise<unknown>; error: string; log: string[] }> = [
      {
        what: 'the second file is refused',
        run: () => ((failOn = 'f-1.png'), downloadFiles(3, make())),
        error: 'Could not save f-1.png: the disk is full',
        log: ['download_set_begin', 'make 0', 'download_set_add f-0.png', 'taken f-0.png', 'make 1', 'download_set_add f-1.png', 'download_set_abort'],
      },
      {
        what: 'the second file cannot be made',
        run: () => downloadFiles(3, make(1)),
        error: 'f-1.png: the image could not be encoded',
        log: ['download_set_begin', 'make 0', 'download_set_add f-0.png', 'taken f-0.png', 'make 1', 'download_set_abort'],
      },
      {
        what: 'the page is left after the first file',
        run: () => downloadFiles(3, make(), () => log.includes('taken f-0.png')),
        error: 'the export was stopped',
        log: ['download_set_begin', 'make 0', 'download_set_add f-0.png', 'taken f-0.png', 'download_set_abort'],
      },
    ];
    for (const c of cases) {
      log = [];
      failOn = null;
      await expect(c.run(), c.what).rejects.toBe(c.error);
      expect(log, c.what).toEqual(c.log);
    }
  });
});
