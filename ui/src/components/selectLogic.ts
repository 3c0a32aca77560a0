// The rules of the drop-downs, apart from the page, so they can be tested alone.

export interface SelectOption {
  value: string | number;
  label: string;
  style?: string | Record<string, string>;
}

export const ROW_HEIGHT = 30;
export const LIST_MAX_HEIGHT = 240;
/** Above this many passing options only the rows in view (plus a margin) are rendered. */
export const VIRTUAL_THRESHOLD = 50;
export const VIRTUAL_MARGIN = 5;
/** With more options than this the list offers a search field. */
export const SEARCH_THRESHOLD = 8;
/** Space below the control under which the list opens upwards (when there is more above). */
export const SELECT_UP_THRESHOLD = 8 * ROW_HEIGHT + 48;
export const MULTI_UP_THRESHOLD = 220;

export function selectedOption<T extends SelectOption>(options: T[], value: unknown): T | undefined {
  if (value === undefined || value === null) return undefined;
  const v = String(value);
  return options.find((o) => String(o.value) === v);
}

export function closedLabel(options: SelectOption[], value: unknown, placeholder?: string): string {
  return selectedOption(options, value)?.label ?? placeholder ?? 'Select...';
}

export function hasSearch(optionCount: number): boolean {
  return optionCount > SEARCH_THRESHOLD;
}

/** Options whose label or value contains the search text, ignoring case. */
export function filterOptions<T extends SelectOption>(options: T[], search: string): T[] {
  const q = search.toLowerCase();
  if (!q) return options;
  return options.filter((o) => o.label.toLowerCase().includes(q) || String(o.value).toLowerCase().includes(q));
}

/** The first and one-past-last index of the rows to render for this scroll offset. */
export function visibleRange(count: number, scrollTop: number): { start: number; end: number } {
  if (count <= VIRTUAL_THRESHOLD) return { start: 0, end: count };
  const first = Math.floor(scrollTop / ROW_HEIGHT);
  const inView = Math.ceil(LIST_MAX_HEIGHT / ROW_HEIGHT);
  return { start: Math.max(0, first - VIRTUAL_MARGIN), end: Math.min(count, first + inView + VIRTUAL_MARGIN) };
}

/** Scroll offset that puts the selected row in the middle of the list. */
export function initialScroll(selectedIndex: number): number {
  if (selectedIndex < 0) return 0;
  return Math.max(0, selectedIndex * ROW_HEIGHT - LIST_MAX_HEIGHT / 2 + ROW_HEIGHT / 2);
}

export function opensUpwards(spaceBelow: number, spaceAbove: number, threshold: number): boolean {
  return spaceBelow < threshold && spaceAbove > spaceBelow;
}

export function multiSummary(options: SelectOption[], selected: Array<string | number>, placeholder?: string): string {
  const chosen = options.filter((o) => selected.some((s) => String(s) === String(o.value)));
  if (chosen.length === 0) return placeholder ?? 'Select...';
  if (options.length > 0 && chosen.length === options.length) return `All (${options.length})`;
  if (chosen.length <= 3) return chosen.map((o) => o.label).join(', ');
  return `${chosen.length} selected`;
}

export function toggleValue<T>(selected: T[], value: T): T[] {
  return selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value];
}

export function allSelected(options: SelectOption[], selected: Array<string | number>): boolean {
  return options.length > 0 && options.every((o) => selected.includes(o.value));
}

/** What the select-all button passes: every value, or (when all are chosen) the first value alone. */
export function selectAllResult(options: SelectOption[], selected: Array<string | number>): Array<string | number> {
  if (allSelected(options, selected)) return [options[0]?.value ?? 'en'];
  return options.map((o) => o.value);
}
