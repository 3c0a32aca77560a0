// Pieces the insights pages share: the project drop-down and the paged table's footer.
import { createSignal } from 'solid-js';
import { Select } from '../../components/Select';
import { ProjectStore } from '../../stores/projects';
import { ListFooter } from '../research/ListFooter';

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

/** The research lists' footer over a paging, with this page's sizes and empty text. */
export function PagedFooter(props: { paging: Paging; total: number; empty: string; testid: string }) {
  return (
    <div data-testid={props.testid}>
      <ListFooter
        total={props.total}
        page={props.paging.page()}
        size={props.paging.pageSize()}
        sizes={PAGE_SIZES}
        zero={props.empty}
        onPage={props.paging.setPage}
        onSize={props.paging.setPageSize}
      />
    </div>
  );
}
