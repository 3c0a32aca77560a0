// The elements of the current slide, top first: select, add, restack and delete them.
import { For } from 'solid-js';
import type { SlideElement } from '../../canvas';
import { IconChevronDown, IconChevronUp, IconDocument, IconPhoto, IconPlus, IconTrash } from '../../components/icons';
import { editorStore as store } from './editorStore';

export function layerLabel(el: SlideElement): string {
  if (el.type === 'background') return 'Background';
  if (el.type === 'text') {
    const c = typeof el.props?.content === 'string' ? el.props.content : '';
    return c ? c.slice(0, 18) : 'Text';
  }
  if (el.type === 'image') return el.props?.src ? 'Image' : 'Image (empty)';
  return 'Shape';
}

function TypeIcon(props: { type: string }) {
  if (props.type === 'image') return <IconPhoto size={14} />;
  if (props.type === 'text') return <span class="w-3.5 text-center text-xs font-bold">T</span>;
  if (props.type === 'background') return <span class="h-3.5 w-3.5 rounded-sm border border-current" />;
  return <IconDocument size={14} />;
}

export default function LayersPanel() {
  const rows = () => [...(store.currentSlide()?.elements ?? [])].reverse();
  const iconBtn = 'rounded p-0.5 text-[var(--c-fg-hint)] hover:bg-[var(--c-surface-active)] hover:text-[var(--c-fg)]';
  const addBtn =
    'flex flex-1 items-center justify-center gap-1 rounded-md border border-[var(--c-edge-strong)] bg-[var(--c-surface-input)] px-2 py-1 text-xs text-[var(--c-fg-secondary)] hover:bg-[var(--c-surface-active)]';
  return (
    <div class="flex h-full flex-col gap-2 p-3" data-testid="layers-panel">
      <div class="flex items-center justify-between text-xs font-semibold uppercase text-[var(--c-fg-hint)]">
        <span>Layers</span>
        <span class="font-mono">{rows().length}</span>
      </div>
      <div class="flex gap-1.5">
        <button type="button" class={addBtn} onClick={() => store.addElement('text')}>
          <IconPlus size={12} /> Text
        </button>
        <button type="button" class={addBtn} onClick={() => store.addElement('image')}>
          <IconPlus size={12} /> Image
        </button>
      </div>
      <div class="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto">
        <For each={rows()}>
          {(el) => (
            <div
              class={`group flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-xs ${
                store.selection().includes(el.id)
                  ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
                  : 'text-[var(--c-fg-tertiary)] hover:bg-[var(--c-surface-hover)]'
              }`}
              data-layer={el.id}
              onClick={(e) => {
                if (e.shiftKey) store.toggleSelection(el.id);
                else store.selectElement(el.id);
                store.bump();
              }}
            >
              <TypeIcon type={el.type} />
              <span class="min-w-0 flex-1 truncate">{layerLabel(el)}</span>
              {el.type !== 'background' && (
                <span class="flex gap-0.5" onClick={(e) => e.stopPropagation()}>
                  <button type="button" title="Move up" class={iconBtn} onClick={() => store.moveLayer(el.id, 'up')}>
                    <IconChevronUp size={12} />
                  </button>
                  <button type="button" title="Move down" class={iconBtn} onClick={() => store.moveLayer(el.id, 'down')}>
                    <IconChevronDown size={12} />
                  </button>
                  <button type="button" title="Delete" class={iconBtn} onClick={() => store.deleteElement(el.id)}>
                    <IconTrash size={12} />
                  </button>
                </span>
              )}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
