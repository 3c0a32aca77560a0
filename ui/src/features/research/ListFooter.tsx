// The footer of every research list: the range shown, the page buttons and the page size.
import { Pagination, Select } from '../../components';
import { pageCount, rangeFooter } from './lists';

export interface ListFooterProps {
  total: number;
  page: number;
  size: number;
  /** Offered page sizes; 10, 25 and 50 unless given. */
  sizes?: number[];
  /** Label of a page size; "{size} / page" unless given. */
  sizeLabel?: (size: number) => string;
  /** What is counted: "1–10 of 12 scans", "1 scan", "0 scans"; without it "1–10 of 12" and zero. */
  noun?: string;
  /** Shown when nothing matches (default "0 " + noun + "s"). */
  zero?: string;
  onPage: (page: number) => void;
  onSize: (size: number) => void;
  class?: string;
}

export function ListFooter(props: ListFooterProps) {
  const suffix = () => (props.noun ? ` ${props.total === 1 ? props.noun : `${props.noun}s`}` : '');
  const zero = () => props.zero ?? `0 ${props.noun ?? ''}s`;
  return (
    <div class={`flex flex-wrap items-center justify-between gap-3 ${props.class ?? ''}`}>
      <span data-footer>{rangeFooter(props.total, props.page, props.size, suffix(), zero())}</span>
      <Pagination currentPage={props.page} totalPages={pageCount(props.total, props.size)} onPageChange={props.onPage} />
      <Select
        size="sm"
        class="w-28"
        aria-label="Page size"
        value={props.size}
        onChange={(v) => props.onSize(Number(v))}
        options={(props.sizes ?? [10, 25, 50]).map((s) => ({ value: s, label: props.sizeLabel ? props.sizeLabel(s) : `${s} / page` }))}
      />
    </div>
  );
}
