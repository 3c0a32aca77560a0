// Paging and the footers of the research lists.

/** "1 scan", "2 scans". */
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const pageCount = (total: number, size: number) => Math.max(1, Math.ceil(total / size));

export function pageOf<T>(list: readonly T[], page: number, size: number): T[] {
  return list.slice((page - 1) * size, page * size);
}

/** "11–20 of 34" + suffix, or the empty text when nothing matches. */
export function rangeFooter(total: number, page: number, size: number, suffix: string, empty: string): string {
  if (total === 0) return empty;
  const first = (page - 1) * size + 1;
  const last = Math.min(total, page * size);
  return `${first}–${last} of ${total}${suffix}`;
}

/** Time stamps are stored as UTC "YYYY-MM-DD HH:MM:SS"; shown in local time. */
export function localTime(timestamp: string): string {
  const d = new Date(`${timestamp.replace(' ', 'T')}Z`);
  if (Number.isNaN(d.getTime())) return timestamp;
  return d.toLocaleString(undefined, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

/** Runs the action for each id one after the other; how many succeeded (failures are counted out). */
export async function countSucceeded(ids: readonly number[], run: (id: number) => Promise<unknown>): Promise<number> {
  let ok = 0;
  for (const id of ids) {
    try {
      await run(id);
      ok++;
    } catch {
      // counted out
    }
  }
  return ok;
}
