import { A } from '@solidjs/router';
import { Show, type JSX } from 'solid-js';
import { IconChevronLeft } from './icons';

export interface PageHeaderProps {
  backHref?: string;
  title?: JSX.Element;
  subtitle?: JSX.Element;
  titleElement?: JSX.Element;
  actions?: JSX.Element;
}

/** A sticky bar across the page's full width; it cancels the page padding (p-4 md:p-6 lg:p-8) and applies it inside. */
export function PageHeader(props: PageHeaderProps) {
  return (
    <header
      class="sticky top-0 z-20 -mx-4 -mt-4 mb-4 flex flex-wrap items-center justify-between gap-3 px-4 py-4 backdrop-blur-md md:-mx-6 md:-mt-6 md:mb-6 md:px-6 lg:-mx-8 lg:-mt-8 lg:px-8"
      style={{ 'background-color': 'color-mix(in srgb, var(--c-surface) 80%, transparent)' }}
    >
      <div class="flex min-w-0 items-center gap-3">
        <Show when={props.backHref}>
          <A
            href={props.backHref!}
            aria-label="Back"
            class="rounded-lg p-1 text-[var(--c-fg-hint)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-fg)]"
          >
            <IconChevronLeft size={20} />
          </A>
        </Show>
        <Show
          when={props.titleElement}
          fallback={
            <div class="min-w-0">
              <h1 class="truncate text-xl font-bold text-[var(--c-fg)]">{props.title}</h1>
              <Show when={props.subtitle}>
                <p class="text-xs text-[var(--c-fg-hint)]">{props.subtitle}</p>
              </Show>
            </div>
          }
        >
          {props.titleElement}
        </Show>
      </div>
      <Show when={props.actions}>
        <div class="flex flex-wrap items-center gap-2">{props.actions}</div>
      </Show>
    </header>
  );
}
