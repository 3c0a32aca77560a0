// Building blocks of the settings page only: sections, cards, rows and the keychain note.
import type { JSX } from 'solid-js';
import { Show } from 'solid-js';
import { Button } from '../../components/Button';
import { IconInfo } from '../../components/icons';

/** A section: its label as "[ LABEL ]" in small monospaced capitals, then its cards. */
export function Section(props: { label: string; id: string; children: JSX.Element }) {
  return (
    <section class="flex flex-col gap-4" data-section={props.id}>
      <h2 class="font-mono text-[0.6875rem] font-semibold tracking-widest text-[var(--c-fg-hint)] uppercase">
        {'[ ' + props.label + ' ]'}
      </h2>
      {props.children}
    </section>
  );
}

export function Card(props: {
  title?: JSX.Element;
  description?: JSX.Element;
  icon?: JSX.Element;
  id?: string;
  children?: JSX.Element;
}) {
  return (
    <div
      class="flex flex-col gap-4 rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-5"
      data-card={props.id}
    >
      <Show when={props.title}>
        <div class="flex items-start gap-3">
          <Show when={props.icon}>
            <div class="mt-0.5 text-[var(--c-accent)]">{props.icon}</div>
          </Show>
          <div class="min-w-0">
            <h3 class="text-sm font-semibold text-[var(--c-fg)]">{props.title}</h3>
            <Show when={props.description}>
              <p class="mt-0.5 text-xs text-[var(--c-fg-muted)]">{props.description}</p>
            </Show>
          </div>
        </div>
      </Show>
      {props.children}
    </div>
  );
}

/** A label with its description on the left and controls on the right. */
export function Row(props: { label: JSX.Element; description?: JSX.Element; children?: JSX.Element; id?: string }) {
  return (
    <div class="flex flex-wrap items-center justify-between gap-3" data-row={props.id}>
      <div class="min-w-0">
        <div class="text-sm font-medium text-[var(--c-fg-secondary)]">{props.label}</div>
        <Show when={props.description}>
          <div class="mt-0.5 text-xs break-all text-[var(--c-fg-hint)]">{props.description}</div>
        </Show>
      </div>
      <div class="flex shrink-0 flex-wrap items-center gap-2">{props.children}</div>
    </div>
  );
}

/** The blue note that says where secrets are kept. */
export function KeychainNote(props: { title: string; description: string }) {
  return (
    <div class="flex items-start gap-2 rounded-lg bg-[var(--c-link-bg)] px-3 py-2.5 text-xs text-[var(--c-link)]">
      <IconInfo size={16} class="mt-px shrink-0" />
      <div>
        <div class="font-semibold">{props.title}</div>
        <div class="mt-0.5 opacity-90">{props.description}</div>
      </div>
    </div>
  );
}

/** The small danger "yes" and secondary "no" that stand in for a row's delete icon. */
export function InlineConfirm(props: { yes: string; no: string; onYes: () => void; onNo: () => void }) {
  return (
    <div class="flex shrink-0 gap-1.5">
      <Button variant="danger" size="sm" onClick={props.onYes}>
        {props.yes}
      </Button>
      <Button variant="secondary" size="sm" onClick={props.onNo}>
        {props.no}
      </Button>
    </div>
  );
}

export const hint = 'text-xs text-[var(--c-fg-hint)]';
export const errorText = 'text-xs text-[var(--c-danger)]';
