import { useNavigate } from '@solidjs/router';
import { createSignal, For, onCleanup, onMount } from 'solid-js';
import { IconKeyboard, IconX } from '../components/icons';
import { Modal } from '../components/Modal';
import { isMacPlatform, SHORTCUTS, shortcutAction } from './rules';

function Key(props: { children: string }) {
  return (
    <kbd class="rounded-md border border-[var(--c-edge-hover)] bg-[var(--c-surface-input)] px-1.5 py-0.5 font-mono text-[0.6875rem] text-[var(--c-fg-secondary)]">
      {props.children}
    </kbd>
  );
}

/** Keyboard navigation and its help overlay; the texts are fixed English. */
export default function ShortcutsOverlay() {
  const navigate = useNavigate();
  const [open, setOpen] = createSignal(false);
  const mac = isMacPlatform(typeof navigator !== 'undefined' ? navigator.platform ?? '' : '');
  const modName = mac ? 'Cmd' : 'Ctrl';

  const onKey = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement | null;
    const action = shortcutAction({
      key: e.key,
      modifier: mac ? e.metaKey : e.ctrlKey,
      targetTag: target?.tagName ?? '',
      editable: target?.isContentEditable ?? false,
      overlayOpen: open(),
    });
    if (action.kind === 'toggle') {
      e.preventDefault();
      setOpen((o) => !o);
    } else if (action.kind === 'close') {
      setOpen(false);
    } else if (action.kind === 'go') {
      e.preventDefault();
      navigate(action.path);
    }
  };
  onMount(() => document.addEventListener('keydown', onKey));
  onCleanup(() => document.removeEventListener('keydown', onKey));

  return (
    <Modal
      open={open()}
      onBackdrop={() => setOpen(false)}
      layer="z-[85]"
      width="max-w-sm"
      class="p-5"
      role="dialog"
      aria-label="Keyboard Shortcuts"
      data-shortcuts
    >
            <div class="flex items-center justify-between">
              <h2 class="flex items-center gap-2 text-base font-semibold">
                <IconKeyboard size={18} class="text-[var(--c-accent)]" />
                Keyboard Shortcuts
              </h2>
              <button
                type="button"
                aria-label="Close"
                class="rounded-md p-1 text-[var(--c-fg-hint)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-fg)]"
                onClick={() => setOpen(false)}
              >
                <IconX size={16} />
              </button>
            </div>
            <h3 class="mt-4 mb-2 font-mono text-[0.625rem] font-semibold tracking-wider text-[var(--c-fg-hint)] uppercase">Navigation</h3>
            <ul class="flex flex-col gap-2 text-sm">
              <For each={SHORTCUTS}>
                {(s) => (
                  <li class="flex items-center justify-between">
                    <span class="text-[var(--c-fg-tertiary)]">{s.label}</span>
                    <span class="flex gap-1">
                      <Key>{modName}</Key>
                      <Key>{s.key}</Key>
                    </span>
                  </li>
                )}
              </For>
              <li class="flex items-center justify-between">
                <span class="text-[var(--c-fg-tertiary)]">Show shortcuts</span>
                <span class="flex gap-1">
                  <Key>{modName}</Key>
                  <Key>?</Key>
                </span>
              </li>
              <li class="flex items-center justify-between">
                <span class="text-[var(--c-fg-tertiary)]">Close this overlay</span>
                <Key>Esc</Key>
              </li>
            </ul>
            <p class="mt-4 border-t border-[var(--c-edge-subtle)] pt-3 text-center text-xs text-[var(--c-fg-hint)]">
              {modName}+/ to toggle this overlay
            </p>
    </Modal>
  );
}
