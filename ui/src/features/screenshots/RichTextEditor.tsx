// A text element's content with bold, italic, underline and colour on selected characters as
// styled runs. Spans are built with the DOM, never from markup.
import { createEffect, For, on, Show } from 'solid-js';
import { fontFamilyText, type Props, type StyledRun } from '../../canvas';
import { currentValue, isBold, runPieces, styleRange, type OwnStyle, type RunStyle } from './richText';

export interface RichTextEditorProps {
  content: string;
  color?: string;
  fontWeight?: string;
  fontStyle?: string;
  fontFamily?: string;
  textAlign?: string;
  styledRuns?: StyledRun[] | null;
  backgroundColor?: string;
  palette?: string[];
  onContentChange: (content: string) => void;
  onStyleChange: (fields: Props) => void;
}

/** Character offsets of the browser selection inside the box, or null outside it. */
function selectionOffsets(box: HTMLElement): [number, number] | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0);
  if (!box.contains(range.startContainer) || !box.contains(range.endContainer)) return null;
  const offsetOf = (node: Node, offset: number) => {
    let count = 0;
    const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n === node) return count + offset;
      count += n.textContent?.length ?? 0;
    }
    // the container is an element: count the text before its offset-th child
    if (node.nodeType === Node.ELEMENT_NODE) {
      let c = 0;
      const child = node.childNodes[offset];
      const w2 = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let n = w2.nextNode(); n; n = w2.nextNode()) {
        if (child && (child === n || child.contains(n))) return c;
        c += n.textContent?.length ?? 0;
      }
      return c;
    }
    return count;
  };
  const a = offsetOf(range.startContainer, range.startOffset);
  const b = offsetOf(range.endContainer, range.endOffset);
  return [Math.min(a, b), Math.max(a, b)];
}

function setSelectionOffsets(box: HTMLElement, s: number, e: number): void {
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  let count = 0;
  const range = document.createRange();
  let startSet = false;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const len = n.textContent?.length ?? 0;
    if (!startSet && s <= count + len) {
      range.setStart(n, s - count);
      startSet = true;
    }
    if (startSet && e <= count + len) {
      range.setEnd(n, e - count);
      const sel = window.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(range);
      return;
    }
    count += len;
  }
}

// A break at the very end of pre-wrap text draws no line of its own: a trailing <br>, marked as
// ours and never part of the content, keeps that last line (and the caret on it) shown.
function keepLastLineShown(box: HTMLElement): void {
  const last = box.lastChild;
  const ours = last instanceof HTMLBRElement && last.dataset.lastLine !== undefined;
  const wanted = (box.textContent ?? '').endsWith('\n');
  if (wanted && !ours) {
    const br = document.createElement('br');
    br.dataset.lastLine = '';
    box.append(br);
  }
  for (const br of box.querySelectorAll('br[data-last-line]')) if (!wanted || br !== box.lastChild) br.remove();
}

/**
 * Puts "\n" in place of the selection, inside the text under the caret. Left to itself the
 * browser makes a line break an element (a <div> or <br>) that the content, read as text, drops.
 */
function insertLineBreak(box: HTMLElement): boolean {
  const sel = window.getSelection();
  const at = selectionOffsets(box);
  if (!sel || sel.rangeCount === 0 || !at) return false;
  const range = sel.getRangeAt(0);
  range.deleteContents();
  const node = range.startContainer;
  if (node.nodeType === Node.TEXT_NODE) (node as Text).insertData(range.startOffset, '\n');
  else range.insertNode(document.createTextNode('\n'));
  keepLastLineShown(box);
  setSelectionOffsets(box, at[0] + 1, at[0] + 1);
  return true;
}

export default function RichTextEditor(props: RichTextEditorProps) {
  let box!: HTMLDivElement;
  const own = (): OwnStyle => ({
    color: props.color || '#ffffff',
    fontWeight: props.fontWeight || 'bold',
    fontStyle: props.fontStyle || 'normal',
    underline: false,
  });
  const runs = () => (Array.isArray(props.styledRuns) ? props.styledRuns : []);

  function rebuild(): void {
    if (!box || document.activeElement === box) return;
    box.replaceChildren(
      ...runPieces(props.content ?? '', runs(), own()).map((piece) => {
        const span = document.createElement('span');
        span.textContent = piece.text;
        span.style.color = piece.color;
        span.style.fontWeight = piece.fontWeight;
        span.style.fontStyle = piece.fontStyle;
        if (piece.underline) span.style.textDecoration = 'underline';
        return span;
      }),
    );
    keepLastLineShown(box);
  }

  createEffect(on([() => props.content, runs, () => props.color, () => props.fontWeight, () => props.fontStyle], rebuild));

  function apply(fields: RunStyle): void {
    const sel = selectionOffsets(box);
    if (sel && sel[1] > sel[0]) {
      const [s, e] = sel;
      props.onStyleChange({ styledRuns: styleRange(runs(), s, e, fields) });
      setTimeout(() => setSelectionOffsets(box, s, e), 0);
      return;
    }
    const out: Props = { styledRuns: [] };
    for (const [k, v] of Object.entries(fields)) {
      if (k === 'underline') out.textDecoration = v ? 'underline' : 'none';
      else if (k === 'fill') out.color = v;
      else out[k] = v;
    }
    props.onStyleChange(out);
  }

  const current = <K extends keyof OwnStyle>(key: K): OwnStyle[K] => {
    const sel = selectionOffsets(box) ?? [0, 0];
    return currentValue(runs(), sel[0], sel[1], key, own());
  };

  const hold = (e: MouseEvent, act: () => void) => {
    e.preventDefault();
    act();
  };

  const btn =
    'h-7 min-w-7 rounded-md border border-[var(--c-edge)] bg-[var(--c-surface-input)] px-1.5 text-xs text-[var(--c-fg-secondary)] hover:bg-[var(--c-surface-hover)]';

  return (
    <div class="flex flex-col gap-1.5" data-testid="rich-text-editor">
      <div
        ref={box}
        contentEditable
        role="textbox"
        data-testid="rich-text-box"
        class="max-h-20 min-h-10 overflow-y-auto rounded-md border border-[var(--c-edge-input)] px-2 py-1 text-sm outline-none focus:border-emerald-500"
        style={{
          'line-height': '1.4',
          'font-family': fontFamilyText(props.fontFamily || 'Inter, system-ui, sans-serif'),
          'text-align': (props.textAlign as any) || 'left',
          color: props.color || '#ffffff',
          background: props.backgroundColor || 'var(--c-surface-input)',
          'white-space': 'pre-wrap',
        }}
        onBeforeInput={(e) => {
          // Enter and Shift+Enter alike: the content keeps the break as "\n".
          if (e.inputType !== 'insertParagraph' && e.inputType !== 'insertLineBreak') return;
          e.preventDefault();
          if (insertLineBreak(box)) props.onContentChange(box.textContent ?? '');
        }}
        onInput={() => {
          keepLastLineShown(box);
          props.onContentChange(box.textContent ?? '');
        }}
        onBlur={rebuild}
      />
      <div class="flex flex-wrap items-center gap-1">
        <button type="button" class={`${btn} font-bold`} title="Bold" onMouseDown={(e) => hold(e, () => apply({ fontWeight: isBold(current('fontWeight')) ? 'normal' : 'bold' }))}>
          B
        </button>
        <button type="button" class={`${btn} italic`} title="Italic" onMouseDown={(e) => hold(e, () => apply({ fontStyle: current('fontStyle') === 'italic' ? 'normal' : 'italic' }))}>
          I
        </button>
        <button type="button" class={`${btn} underline`} title="Underline" onMouseDown={(e) => hold(e, () => apply({ underline: !current('underline') }))}>
          U
        </button>
        <ColourPicker value={props.color || '#ffffff'} box={() => box} onPick={(c, sel) => applyColour(c, sel)} />
        <Show when={(props.palette ?? []).length > 0}>
          <span class="mx-1 h-5 w-px bg-[var(--c-edge)]" />
          <For each={props.palette}>
            {(c) => (
              <button
                type="button"
                title={c}
                class="h-5 w-5 rounded border border-[var(--c-edge-strong)]"
                style={{ background: c }}
                onMouseDown={(e) => {
                  e.preventDefault();
                  applyColour(c, selectionOffsets(box));
                  box.blur();
                }}
              />
            )}
          </For>
        </Show>
      </div>
    </div>
  );

  function applyColour(colour: string, sel: [number, number] | null): void {
    if (sel && sel[1] > sel[0]) {
      props.onStyleChange({ styledRuns: styleRange(runs(), sel[0], sel[1], { fill: colour }) });
    } else {
      props.onStyleChange({ color: colour });
    }
  }
}

// The native colour chooser takes the focus away; the selection is remembered on mouse down.
function ColourPicker(props: { value: string; box: () => HTMLElement; onPick: (c: string, sel: [number, number] | null) => void }) {
  let remembered: [number, number] | null = null;
  return (
    <label
      class="relative h-7 w-7 cursor-pointer overflow-hidden rounded-md border border-[var(--c-edge)]"
      title="Text color (select text first for partial color)"
      style={{ background: toHex(props.value) }}
      onMouseDown={() => {
        remembered = selectionOffsets(props.box());
      }}
    >
      <input
        type="color"
        class="absolute inset-0 h-full w-full cursor-pointer opacity-0"
        value={toHex(props.value)}
        onInput={(e) => props.onPick(e.currentTarget.value, remembered)}
      />
    </label>
  );
}

/** A colour input needs #rrggbb; other CSS colours show as black there. */
export function toHex(c: string | undefined): string {
  if (!c) return '#000000';
  if (/^#[0-9a-f]{6}$/i.test(c)) return c.toLowerCase();
  const m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(c);
  if (m) return `#${m[1]}${m[1]}${m[2]}${m[2]}${m[3]}${m[3]}`.toLowerCase();
  const rgb = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/i.exec(c);
  if (rgb) return `#${[rgb[1], rgb[2], rgb[3]].map((v) => Number(v).toString(16).padStart(2, '0')).join('')}`;
  return '#000000';
}
