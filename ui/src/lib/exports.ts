// Exports built in the page: dated file names, CSV cells and lines, pretty JSON, and the download
// (in the desktop window saved by the shell, in a browser through a temporary object URL).
import {
  abortDownloadSet,
  addToDownloadSet,
  beginDownloadSet,
  commitDownloadSet,
  errorText,
  inDesktopWindow,
  saveDownload,
} from '../bridge';
import { toast } from '../components/toast';
import { fill } from '../i18n';

/** The UTC date as yyyy-mm-dd, the suffix of every export's file name. */
export function utcDate(d: Date = new Date()): string {
  return d.toISOString().slice(0, 10);
}

/** prefix + the UTC date + extension, e.g. datedName('ostrel-results-', '.csv'). */
export function datedName(prefix: string, extension: string, d: Date = new Date()): string {
  return `${prefix}${utcDate(d)}${extension}`;
}

/**
 * A quoted CSV text cell: inner double quotes doubled. A text that a spreadsheet would run as a
 * formula (starting with =, +, - or @) gets an apostrophe in front.
 */
export function csvQuote(text: string | null | undefined): string {
  const s = text ?? '';
  const safe = /^[=+\-@]/.test(s) ? `'${s}` : s;
  return `"${safe.replace(/"/g, '""')}"`;
}

/** A list inside one cell: its entries joined by "; ", quoted. */
export function csvList(items: ReadonlyArray<string> | null | undefined): string {
  return csvQuote((items ?? []).join('; '));
}

/** Cells that are already formatted (quoted text, bare numbers, empty), joined into lines. */
export function csvText(header: string, rows: ReadonlyArray<ReadonlyArray<string | number>>): string {
  return [header, ...rows.map((cells) => cells.map(String).join(','))].join('\n');
}

export function jsonText(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

function base64Of(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ? reader.error.message : 'the data could not be read');
    reader.readAsDataURL(blob);
  });
}

/**
 * Offers the content as a download named name. In the desktop window the shell saves it in the
 * download folder and the user is told where, or why it was not saved. Resolves to false when
 * the save failed (that is already said), so a caller says "exported" only after a true.
 */
export async function downloadFile(name: string, content: string | Blob, type: string): Promise<boolean> {
  const blob = content instanceof Blob ? content : new Blob([content], { type });
  if (inDesktopWindow()) {
    try {
      const path = await saveDownload(name, await base64Of(blob));
      toast.success(`Saved to ${path}`);
      return true;
    } catch (e) {
      const text = errorText(e);
      toast.error(text.startsWith('Could not save') ? text : `Could not save ${name}: ${text}`);
      return false;
    }
  }
  browserDownload(name, blob);
  return true;
}

function browserDownload(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * Notes how long a step of an image export took, from `since` (a performance.now() time), while
 * the page keeps a list for it in `__ostrelExportSteps` (the export benchmark sets one).
 */
export function noteExportStep(step: string, since: number): void {
  noteExportTime(step, performance.now() - since);
}

export function noteExportTime(step: string, ms: number): void {
  const steps = (globalThis as { __ostrelExportSteps?: unknown }).__ostrelExportSteps;
  if (Array.isArray(steps)) steps.push({ step, ms, at: performance.now() });
}

/** Where a set of files went: the folder and the names saved, or no folder where the browser chose it. */
export interface SavedFiles {
  folder: string | null;
  names: string[];
}

// After each file of a set: a browser takes downloads started in quick succession as one burst
// and may block the rest.
const FILE_GAP_MS = 200;

// Files made but not yet handed over: enough to keep a few encoders busy through the pause after
// each file, few enough that a set of the largest images holds some hundreds of MB at most.
export const FILES_AHEAD = 4;

/** One file of a set, made when its turn comes. */
export interface SetFile {
  name: string;
  content: Blob;
}

/**
 * Offers `count` files as one download, handed over strictly in their order: `make(i)` makes the
 * i-th file, and is called while the files before it are still being made or handed over, for
 * at most FILES_AHEAD files made and not yet handed over (each call in a task of its own, so the
 * page draws one picture at a time). In the desktop window the shell saves the set in the
 * download folder, each file under a free name, all of them or none; in a browser each is handed
 * to the browser in turn. `stopped()` is asked before each file: once it says true (the page that
 * exports is gone) the set ends and nothing of it is saved; files still being made are dropped.
 * Rejects with the reason (a text) when nothing was saved.
 */
export async function downloadFiles(
  count: number,
  make: (i: number) => Promise<SetFile>,
  stopped: () => boolean = () => false,
): Promise<SavedFiles> {
  const pause = () => new Promise((r) => setTimeout(r, FILE_GAP_MS));
  const ahead: Promise<SetFile>[] = [];
  let next = 0;
  let ended = false;
  const makeAhead = () => {
    while (next < count && ahead.length < FILES_AHEAD) {
      const i = next++;
      const file = new Promise<void>((r) => setTimeout(r, 0)).then(() => {
        if (ended) throw 'the export was stopped';
        return make(i);
      });
      // Awaited in its turn; one the export no longer waits for fails unheard.
      file.catch(() => {});
      ahead.push(file);
    }
  };
  // Each file in its order, handed over by `hand`, then the pause.
  const each = async (hand: (f: SetFile) => Promise<void>) => {
    try {
      for (let i = 0; i < count; i++) {
        if (stopped()) throw 'the export was stopped';
        makeAhead();
        const f = await ahead.shift()!;
        if (stopped()) throw 'the export was stopped';
        let since = performance.now();
        await hand(f);
        noteExportStep('handover', since);
        makeAhead();
        since = performance.now();
        await pause();
        noteExportStep('pause', since);
      }
    } finally {
      ended = true;
    }
  };
  if (!inDesktopWindow()) {
    const names: string[] = [];
    await each(async (f) => {
      browserDownload(f.name, f.content);
      names.push(f.name);
    });
    return { folder: null, names };
  }
  let set: number;
  try {
    set = await beginDownloadSet();
  } catch (e) {
    throw errorText(e);
  }
  let paths: string[];
  try {
    // Each file goes as its bytes; the page lets go of it once the back end has written it.
    await each((f) => addToDownloadSet(set, f.name, f.content).then(() => {}));
    if (stopped()) throw 'the export was stopped';
    paths = await commitDownloadSet(set);
  } catch (e) {
    await abortDownloadSet(set).catch(() => {});
    throw errorText(e);
  }
  // Every file of a set is saved in the one download folder.
  const folder = paths.length ? paths[0].slice(0, Math.max(1, paths[0].lastIndexOf('/'))) : null;
  return { folder, names: paths.map((p) => p.slice(p.lastIndexOf('/') + 1)) };
}

// The names a message lists in full; a larger set names the first few and counts the rest.
const NAMES_SHOWN = 6;

/**
 * The one message of a saved set: `inFolder` ({0} the count, {1} the folder) over the names saved
 * (of a large set the first few, then `more` with {0} the number of the rest), or `plain` ({0}
 * the count) when the browser chose where they went.
 */
export function savedFilesText(saved: SavedFiles, inFolder: string, plain: string, more: string): string {
  if (saved.folder === null) return fill(plain, saved.names.length);
  const names = saved.names;
  const listed =
    names.length <= NAMES_SHOWN
      ? names.join(', ')
      : `${names.slice(0, NAMES_SHOWN - 1).join(', ')} ${fill(more, names.length - NAMES_SHOWN + 1)}`;
  return `${fill(inFolder, names.length, saved.folder)}\n${listed}`;
}
