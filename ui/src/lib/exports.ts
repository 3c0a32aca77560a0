// Exports built in the page: dated file names, CSV cells and lines, pretty JSON, and the download
// (in the desktop window saved by the shell, in a browser through a temporary object URL).
import { errorText, inDesktopWindow, saveDownload } from '../bridge';
import { toast } from '../components/toast';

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
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
  return true;
}
