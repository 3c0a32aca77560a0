// Two stored scans side by side: which keywords are new, better, worse, gone or unchanged.
import { useParams } from '@solidjs/router';
import { createMemo, createSignal, For, onMount, Show } from 'solid-js';
import type { KeywordResult } from '../../api/types';
import { invoke } from '../../bridge';
import { Badge, type BadgeVariant } from '../../components/Badge';
import { LoadingState } from '../../components/LoadingState';
import { PageHeader } from '../../components/PageHeader';
import { DeltaBadge, ScoreBadge } from '../../components/ScoreBadge';
import { TableCard } from '../../components/TableCard';
import { Tabs } from '../../components/Tabs';
import { toast } from '../../components/toast';
import { languageName } from '../research/languages';
import { createPaging, PagedFooter } from './listParts';
import { CHANGE_LABEL, compareScans, TAB_ORDER, type Change, type ComparedResult } from './compare';

const CHANGE_BADGE: Record<Change, BadgeVariant> = {
  added: 'green',
  removed: 'red',
  improved: 'green',
  declined: 'amber',
  same: 'neutral',
};

export default function ComparePage() {
  const params = useParams();
  const idA = () => parseInt(params.idA ?? '', 10);
  const idB = () => parseInt(params.idB ?? '', 10);
  const [loading, setLoading] = createSignal(true);
  const [resultsA, setResultsA] = createSignal<ComparedResult[]>([]);
  const [resultsB, setResultsB] = createSignal<ComparedResult[]>([]);
  const [filter, setFilter] = createSignal<'' | Change>('');
  const paging = createPaging();
  const setPage = paging.setPage;

  onMount(async () => {
    try {
      const [a, b] = await Promise.all([
        invoke<KeywordResult[]>('cmd_get_detailed_scan', { scanId: idA() }),
        invoke<KeywordResult[]>('cmd_get_detailed_scan', { scanId: idB() }),
      ]);
      setResultsA(a);
      setResultsB(b);
    } catch (e) {
      toast.error(`Failed to load comparison: ${e}`);
    } finally {
      setLoading(false);
    }
  });

  const comparison = createMemo(() => compareScans(resultsA(), resultsB()));
  const filtered = createMemo(() => {
    const f = filter();
    return f ? comparison().rows.filter((r) => r.change === f) : comparison().rows;
  });
  const pageRows = () => paging.slice(filtered());

  const tabs = () => {
    const c = comparison();
    return [
      { id: '', label: 'All', count: c.rows.length },
      ...TAB_ORDER.filter((ch) => c.counts[ch] > 0).map((ch) => ({ id: ch, label: CHANGE_LABEL[ch], count: c.counts[ch] })),
    ];
  };
  const gained = () => comparison().counts.added + comparison().counts.improved;
  const lost = () => comparison().counts.removed + comparison().counts.declined;

  const score = (s: number | null) => (s === null ? <span class="text-[var(--c-fg-faint)]">—</span> : <ScoreBadge score={s} size="sm" />);

  return (
    <div data-page="ComparePage" class="p-4 md:p-6 lg:p-8">
      <PageHeader
        backHref="/"
        title={`Compare #${idA()} vs #${idB()}`}
        subtitle="Side-by-side keyword comparison between two scans."
        actions={
          <Show when={!loading()}>
            <div class="flex items-center gap-4 text-xs" data-testid="compare-key-counts">
              <KeyCount value={comparison().onlyA} label={`Only #${idA()}`} />
              <KeyCount value={comparison().shared} label="Shared" />
              <KeyCount value={comparison().onlyB} label={`Only #${idB()}`} />
            </div>
          </Show>
        }
      />
      <Show when={!loading()} fallback={<LoadingState message="Loading comparison..." />}>
        <div class="mt-4 space-y-4">
          <Tabs
            tabs={tabs()}
            active={filter()}
            onChange={(id) => {
              setFilter(id as '' | Change);
              setPage(1);
            }}
          >
            <div class="flex items-center gap-2 text-xs text-[var(--c-fg-hint)]" data-testid="compare-summary">
              <span>
                <b class="text-[var(--c-green)]">{gained()}</b> gained
              </span>
              <span class="opacity-50">|</span>
              <span>
                <b class="text-[var(--c-danger)]">{lost()}</b> lost
              </span>
              <span class="opacity-50">|</span>
              <span>
                <b class="text-[var(--c-fg)]">{comparison().rows.length}</b> total
              </span>
            </div>
          </Tabs>
          <TableCard
            footer={
              <PagedFooter paging={paging} total={filtered().length} empty="0 keywords" testid="compare-footer" />
            }
          >
            <thead>
              <tr>
                <th>Change</th>
                <th>Keyword</th>
                <th>Language</th>
                <th>Store</th>
                <th>#{idA()}</th>
                <th>#{idB()}</th>
                <th>Delta</th>
              </tr>
            </thead>
            <tbody>
              <For each={pageRows()}>
                {(row) => (
                  <tr data-testid="compare-row" data-change={row.change}>
                    <td>
                      <Badge variant={CHANGE_BADGE[row.change]}>{CHANGE_LABEL[row.change]}</Badge>
                    </td>
                    <td class="font-medium text-[var(--c-fg)]">{row.keyword}</td>
                    <td>{languageName(row.language)}</td>
                    <td>{row.store}</td>
                    <td>{score(row.scoreA)}</td>
                    <td>{score(row.scoreB)}</td>
                    <td>
                      {row.scoreA !== null && row.scoreB !== null ? (
                        <DeltaBadge delta={row.scoreB - row.scoreA} />
                      ) : (
                        <span class="text-[var(--c-fg-faint)]">—</span>
                      )}
                    </td>
                  </tr>
                )}
              </For>
            </tbody>
          </TableCard>
        </div>
      </Show>
    </div>
  );
}

function KeyCount(props: { value: number; label: string }) {
  return (
    <span class="text-[var(--c-fg-hint)]">
      <b class="text-sm text-[var(--c-fg)]">{props.value}</b> {props.label}
    </span>
  );
}
