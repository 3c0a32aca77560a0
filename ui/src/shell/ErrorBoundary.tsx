import { useLocation } from '@solidjs/router';
import { createEffect, ErrorBoundary as SolidErrorBoundary, on, type JSX } from 'solid-js';
import { Button } from '../components/Button';
import { IconAlertTriangle } from '../components/icons';

function messageOf(err: unknown): string {
  if (err && typeof err === 'object' && 'message' in err && typeof (err as Error).message === 'string') return (err as Error).message;
  return String(err);
}

/** Replaces a page that throws while rendering; fixed English texts. Leaving for another path clears it. */
export default function ErrorBoundary(props: { children: JSX.Element }) {
  const location = useLocation();
  let resetCurrent: (() => void) | undefined;
  createEffect(
    on(
      () => location.pathname,
      () => {
        resetCurrent?.();
        resetCurrent = undefined;
      },
      { defer: true },
    ),
  );
  return (
    <SolidErrorBoundary
      fallback={(err, reset) => {
        resetCurrent = reset;
        return (
          <div class="flex min-h-full items-center justify-center p-8" data-error-boundary>
            <div class="flex max-w-md flex-col items-center gap-3 text-center">
              <div class="flex h-12 w-12 items-center justify-center rounded-full bg-[var(--c-danger-bg)] text-[var(--c-danger)]">
                <IconAlertTriangle size={24} />
              </div>
              <h2 class="text-lg font-semibold text-[var(--c-fg)]">Something went wrong</h2>
              <p class="text-sm text-[var(--c-fg-muted)]">An unexpected error occurred on this page.</p>
              <p class="max-w-full rounded-md bg-[var(--c-surface-input)] px-3 py-1.5 font-mono text-xs break-all text-[var(--c-fg-muted)]">
                {messageOf(err)}
              </p>
              <Button
                onClick={() => {
                  resetCurrent = undefined;
                  reset();
                }}
              >
                Try Again
              </Button>
            </div>
          </div>
        );
      }}
    >
      {props.children}
    </SolidErrorBoundary>
  );
}
