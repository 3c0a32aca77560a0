import { createEffect, For, Show } from 'solid-js';
import { IconChevronLeft, IconChevronRight } from './icons';
import { pageNumbers, type PageEntry } from './pagination';

export interface PaginationProps {
  currentPage: number;
  totalPages: number;
  onPageChange: (page: number) => void;
  pageNumbers?: PageEntry[];
}

export function Pagination(props: PaginationProps) {
  const pages = () => props.pageNumbers ?? pageNumbers(props.totalPages, props.currentPage);
  // A list that shrank under the current page (its last rows deleted) moves back to its new last page.
  createEffect(() => {
    const last = Math.max(1, props.totalPages);
    if (props.currentPage > last) props.onPageChange(last);
  });
  const nav =
    'flex h-8 w-8 items-center justify-center rounded-lg text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-hover)] disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent';
  return (
    <Show when={props.totalPages > 1}>
      <nav aria-label="Pagination" class="flex items-center justify-center gap-1 py-3" data-pagination>
        <button
          type="button"
          class={nav}
          aria-label="Previous page"
          disabled={props.currentPage <= 1}
          onClick={() => props.onPageChange(Math.max(1, props.currentPage - 1))}
        >
          <IconChevronLeft size={16} />
        </button>
        <For each={pages()}>
          {(p) => (
            <Show
              when={p !== '...'}
              fallback={<span class="px-1.5 text-sm text-[var(--c-fg-hint)]">...</span>}
            >
              <button
                type="button"
                aria-current={p === props.currentPage ? 'page' : undefined}
                class={`h-8 min-w-8 rounded-lg px-2 text-sm font-medium ${
                  p === props.currentPage
                    ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
                    : 'text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-hover)]'
                }`}
                onClick={() => props.onPageChange(p as number)}
              >
                {p}
              </button>
            </Show>
          )}
        </For>
        <button
          type="button"
          class={nav}
          aria-label="Next page"
          disabled={props.currentPage >= props.totalPages}
          onClick={() => props.onPageChange(Math.min(props.totalPages, props.currentPage + 1))}
        >
          <IconChevronRight size={16} />
        </button>
      </nav>
    </Show>
  );
}
