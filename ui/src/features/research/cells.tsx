// Table cells shared by the live and the results view.
import { Show, type JSX } from 'solid-js';
import { openUrl } from '../../bridge';
import { searchUrl, Spinner } from '../../components';
import { difficultyColour, OPPORTUNITY_COLOUR, opportunityClass, type ResultRow } from './resultRows';

export const SCORE_TIP =
  'Opportunity Score (0–100). Based on keyword gap analysis: how well existing apps cover this keyword. Higher = bigger gap to exploit.';
export const VOL_TIP =
  'Search Volume (0–100). Estimated from autocomplete suggest APIs: how early and high the keyword appears in suggestions. Higher = more people searching.';
export const DIFF_TIP =
  'Competition Difficulty (0–100). Based on competitor strength: rating counts, title matches, publisher concentration. Higher = harder to rank.';

export function open(url: string): void {
  openUrl(url).catch((e) => console.warn('Could not open link:', e));
}

function StoreSearch(props: { store: 'Google Play' | 'App Store'; row: ResultRow }) {
  return (
    <button
      type="button"
      class="rounded px-1 font-mono text-[10px] font-bold text-[var(--c-fg-faint)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-link)]"
      title={`Search "${props.row.translated_keyword}" on ${props.store}`}
      onClick={(e) => {
        e.stopPropagation();
        open(searchUrl(props.store, props.row.translated_keyword, props.row.language));
      }}
    >
      {props.store === 'Google Play' ? 'GP' : 'AS'}
    </button>
  );
}

/** The translated keyword with store searches, and the English keyword under it when it differs. */
export function KeywordCell(props: { row: ResultRow; extra?: JSX.Element }) {
  return (
    <div class="min-w-0">
      <div class="flex items-center gap-1">
        <span class="font-medium text-[var(--c-fg)]" data-keyword>
          {props.row.translated_keyword}
        </span>
        <StoreSearch store="Google Play" row={props.row} />
        <StoreSearch store="App Store" row={props.row} />
        {props.extra}
      </div>
      <Show when={props.row.language !== 'en' && props.row.english_keyword !== props.row.translated_keyword}>
        <div class="text-xs text-[var(--c-fg-hint)]" data-english>
          {props.row.english_keyword}
        </div>
      </Show>
    </div>
  );
}

export function pillStyle(score: number) {
  const c = OPPORTUNITY_COLOUR[opportunityClass(score)];
  return { color: c.fg, 'background-color': c.bg };
}

/** One store's score; without one a spinner while the scan still runs, else nothing or a dash. */
export function ScorePill(props: { score?: number; waiting?: boolean; dash?: boolean }) {
  return (
    <Show
      when={props.score !== undefined}
      fallback={
        <Show when={props.waiting} fallback={props.dash ? <span class="text-[var(--c-fg-faint)]">—</span> : null}>
          <Spinner size={12} class="text-[var(--c-fg-faint)]" />
        </Show>
      }
    >
      <span class="inline-block rounded-md px-1.5 py-0.5 text-xs font-bold tabular-nums" style={pillStyle(props.score!)}>
        {props.score}
      </span>
    </Show>
  );
}

export function BestPill(props: { score: number }) {
  return (
    <span class="inline-block rounded-md px-2 py-0.5 text-xs font-bold tabular-nums" style={pillStyle(props.score)} data-best>
      {props.score}
    </span>
  );
}

export function VolCell(props: { value?: number }) {
  return (
    <span class="tabular-nums text-xs">
      {props.value === undefined ? '—' : Math.round(props.value)}
    </span>
  );
}

export function DiffCell(props: { value?: number }) {
  return (
    <Show when={props.value !== undefined} fallback={<span class="text-xs">—</span>}>
      <span class="text-xs font-semibold tabular-nums" style={{ color: difficultyColour(props.value!) }}>
        {Math.round(props.value!)}
      </span>
    </Show>
  );
}
