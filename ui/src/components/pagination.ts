export type PageEntry = number | '...';

/** Page buttons for n pages with page c current: all up to 7, else the first, the last, c's neighbours and ellipses. */
export function pageNumbers(n: number, c: number): PageEntry[] {
  if (n <= 7) return Array.from({ length: Math.max(0, n) }, (_, i) => i + 1);
  const out: PageEntry[] = [1];
  if (c > 3) out.push('...');
  for (let p = Math.max(2, c - 1); p <= Math.min(n - 1, c + 1); p++) out.push(p);
  if (c < n - 2) out.push('...');
  out.push(n);
  return out;
}
