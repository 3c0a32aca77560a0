import { Show, type JSX } from 'solid-js';
import { Button } from './Button';
import { IconInbox } from './icons';

export interface EmptyStateProps {
  icon?: JSX.Element;
  title: JSX.Element;
  description?: JSX.Element;
  message?: JSX.Element;
  action?: JSX.Element;
  actionLabel?: string;
  actionHref?: string;
}

export function EmptyState(props: EmptyStateProps) {
  return (
    <div class="flex flex-col items-center justify-center px-4 py-16 text-center" data-empty-state>
      <div class="mb-4 flex h-12 w-12 items-center justify-center rounded-xl bg-[var(--c-surface-input)] text-[var(--c-fg-hint)]">
        {props.icon ?? <IconInbox size={24} />}
      </div>
      <h3 class="text-base font-semibold text-[var(--c-fg)]">{props.title}</h3>
      <Show when={props.description ?? props.message}>
        <p class="mt-1 max-w-sm text-sm text-[var(--c-fg-muted)]">{props.description ?? props.message}</p>
      </Show>
      <Show
        when={props.action}
        fallback={
          <Show when={props.actionLabel && props.actionHref}>
            <div class="mt-5">
              <Button size="sm" href={props.actionHref}>
                {props.actionLabel}
              </Button>
            </div>
          </Show>
        }
      >
        <div class="mt-5">{props.action}</div>
      </Show>
    </div>
  );
}
