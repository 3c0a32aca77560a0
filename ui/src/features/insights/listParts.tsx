// Pieces the insights pages share: the project drop-down and the paged table's footer.
import { createSignal } from 'solid-js';
import { Pagination } from '../../components/Pagination';
import { Select } from '../../components/Select';
import { ProjectStore } from '../../stores/projects';

/** Every project by name; a choice that reads as a number becomes the selected project. */
export function ProjectSelect() {
  return (
    <Select
      size="sm"
      value={String(ProjectStore.selectedProjectId())}
      options={ProjectStore.projects().map((p) => ({ value: String(p.id), label: p.name }))}
      onChange={(v) => {
        const id = parseInt(v, 10);
        if (!Number.isNaN(id)) ProjectStore.select(id);
      }}
    />
  );
}

export const PAGE_SIZES = [25, 50, 100];

/** "from–to of n", or the empty text when there is nothing. */
export function rangeText(total: number, page: number, pageSize: number, empty: string): string {
  if (total === 0) return empty;
  return `${(page - 1) * pageSize + 1}–${Math.min(total, page * pageSize)} of ${total}`;
}

export type Paging = ReturnType<typeof createPaging>;

/** Page (from 1) and page size (initially 25) of a list; a new size returns to page 1. */
export function createPaging() {
  const [page, setPage] = createSignal(1);
  const [pageSize, setSize] = createSignal(PAGE_SIZES[0]);
  return {
    page,
    setPage,
    pageSize,
    setPageSize(n: number) {
      setSize(n);
      setPage(1);
    },
    totalPages: (total: number) => Math.max(1, Math.ceil(total / pageSize())),
    slice: <T,>(list: T[]) => list.slice((page() - 1) * pageSize(), page() * pageSize()),
  };
}

/** The range text, the page-size choice and the page buttons under a paged table. */
export function ListFooter(props: { paging: Paging; total: number; empty: string; testid: string }) {
  const p = () => props.paging;
  return (
    <div class="flex flex-wrap items-center justify-between gap-3">
      <span data-testid={props.testid}>{rangeText(props.total, p().page(), p().pageSize(), props.empty)}</span>
      <div class="flex items-center gap-3">
        <div class="w-32">
          <Select
            size="sm"
            value={String(p().pageSize())}
            options={PAGE_SIZES.map((n) => ({ value: String(n), label: `${n} / page` }))}
            onChange={(v) => p().setPageSize(Number(v))}
          />
        </div>
        <Pagination currentPage={p().page()} totalPages={p().totalPages(props.total)} onPageChange={p().setPage} />
      </div>
    </div>
  );
}
