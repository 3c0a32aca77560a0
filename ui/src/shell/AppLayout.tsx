// The frame every route renders in.
import type { JSX } from 'solid-js';

export default function AppLayout(props: { children?: JSX.Element }) {
  return (
    <div class="flex h-screen bg-[var(--c-surface)] text-[var(--c-fg)]">
      <main id="main-content" role="main" class="flex-1 overflow-y-auto">
        {props.children}
      </main>
    </div>
  );
}
