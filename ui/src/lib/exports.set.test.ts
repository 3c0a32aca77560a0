// A multi-file export in the desktop window: the files are handed over strictly in their order,
// each as its bytes, while the next few are made (never more than FILES_AHEAD made and not yet
// taken), and a set that cannot finish is ended so that nothing of it stays.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge, type NativeBridge } from '../bridge';
import { downloadFiles, FILES_AHEAD } from './exports';

let calls: string[];
let failOn: string | null;
let made: number;
let taken: number;
let mostAhead: number;

const shell: NativeBridge = {
  async invoke(cmd, args = {}) {
    calls.push(cmd);
    // Answered later, as the window answers from its worker pool.
    await new Promise((r) => setTimeout(r, 1));
    if (cmd === 'download_set_begin') return 7;
    if (args.set !== 7) throw 'wrong set';
    if (cmd === 'download_set_commit') return ['/d/f-0.png', '/d/f-1.png'];
    return null;
  },
  async send(cmd, args, body) {
    calls.push(`${cmd} ${String(args.name)}`);
    if (cmd !== 'download_set_add' || args.set !== 7) throw 'wrong call';
    await new Promise((r) => setTimeout(r, 1));
    if (args.name === failOn) throw `Could not save ${String(args.name)}: the disk is full`;
    expect(await body.text()).toBe(`bytes of ${String(args.name)}`);
    taken++;
    return null;
  },
  listen: () => Promise.resolve(1),
  unlisten: () => {},
  emit: () => Promise.resolve(),
};

beforeEach(() => {
  calls = [];
  failOn = null;
  made = taken = mostAhead = 0;
  Object.assign(globalThis, { window: { __OSTREL__: shell } });
  setBridge(shell);
});
afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

// The i-th file; the earlier ones take longer to make, so later ones are ready first.
const make = (count: number, throwAt = -1) => async (i: number) => {
  made++;
  mostAhead = Math.max(mostAhead, made - taken);
  await new Promise((r) => setTimeout(r, (count - i) * 3));
  if (i === throwAt) throw `f-${i}.png: the image could not be encoded`;
  return { name: `f-${i}.png`, content: new Blob([`bytes of f-${i}.png`], { type: 'image/png' }) };
};

describe('downloadFiles in the desktop window', () => {
  it('hands the files over in their order as bytes, a few made ahead, then commits', async () => {
    const count = 7;
    await expect(downloadFiles(count, make(count))).resolves.toEqual({ folder: '/d', names: ['f-0.png', 'f-1.png'] });
    expect(calls).toEqual([
      'download_set_begin',
      ...Array.from({ length: count }, (_, i) => `download_set_add f-${i}.png`),
      'download_set_commit',
    ]);
    expect(made).toBe(count);
    // The next files are made while one is handed over, and never more than the bound.
    expect(mostAhead).toBe(FILES_AHEAD);
  });

  it('ends the set when a file fails, when one cannot be made and when the page is gone', async () => {
    const cases: Array<{ what: string; run: () => Promise<unknown>; error: string; calls: string[] }> = [
      {
        what: 'the second file is refused',
        run: () => ((failOn = 'f-1.png'), downloadFiles(6, make(6))),
        error: 'Could not save f-1.png: the disk is full',
        calls: ['download_set_begin', 'download_set_add f-0.png', 'download_set_add f-1.png', 'download_set_abort'],
      },
      {
        what: 'the second file cannot be made',
        run: () => downloadFiles(6, make(6, 1)),
        error: 'f-1.png: the image could not be encoded',
        calls: ['download_set_begin', 'download_set_add f-0.png', 'download_set_abort'],
      },
      {
        what: 'the page is left after the first file',
        run: () => downloadFiles(6, make(6), () => taken === 1),
        error: 'the export was stopped',
        calls: ['download_set_begin', 'download_set_add f-0.png', 'download_set_abort'],
      },
    ];
    for (const c of cases) {
      calls = [];
      failOn = null;
      made = taken = 0;
      await expect(c.run(), c.what).rejects.toBe(c.error);
      expect(calls, c.what).toEqual(c.calls);
      // Nothing is made once the export has ended.
      const after = made;
      await new Promise((r) => setTimeout(r, 50));
      expect(made, c.what).toBe(after);
    }
  });
});
