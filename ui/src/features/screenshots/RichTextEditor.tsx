// A text element's content with bold, italic, underline and colour on selected characters as
// styled runs. Spans are built with the DOM, never from markup.
import { createEffect, For, on, Show } from 'solid-js';
import { fontFamilyText, type Props, type StyledRun } from '../../canvas';
import { currentValue, isBold, pastedText, runPieces, styleRange, type OwnStyle, type RunStyle } from './richText';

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

/**
 * The box's text as stored. A "\n" that ends pre-wrap text draws no line of its own, so the
 * browser's editing puts a second one (or a <br>) after a break typed at the end: a last "\n"
 * with no <br> after it is one of those, shown as nothing.
 */
function boxText(box: HTMLElement): string {
  const text = box.textContent ?? '';
  if (!text.endsWith('\n')) return text;
  let brAfter = false;
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === Node.TEXT_NODE) {
      if ((n as Text).length > 0) brAfter = false;
    } else if (n.nodeName === 'BR') brAfter = true;
  }
  return brAfter ? text : text.slice(0, -1);
}

/**
 * Changes made through the browser's editing commands, so that its undo history holds them
 * and undoes them in order with the keys, the edit menu or execCommand alike. Setting the
 * selection again around them keeps them one step of their own rather than part of the typing
 * before or after.
 */
function edit(steps: () => void): void {
  const again = () => {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return;
    const r = sel.getRangeAt(0);
    sel.removeAllRanges();
    sel.addRange(r);
  };
  again();
  steps();
  again();
}

/** Whether nothing of the box follows the selection, neither text nor the browser's mark of an empty last line. */
function selectionEndsBox(box: HTMLElement): boolean {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return true;
  const end = sel.getRangeAt(0);
  const after = document.createRange();
  after.selectNodeContents(box);
  after.setStart(end.endContainer, end.endOffset);
  return after.toString() === '';
}

/**
 * Inserts plain text at the selection as one step of the browser's history. Given as escaped
 * markup it keeps its "\n"s as text (the box is pre-wrap) in one command however long it is.
 * A break that ends the text gets the <br> that shows its empty line; one followed by text has
 * that text's line, and a <br> there would show a line that is not stored.
 */
function insertPlain(box: HTMLElement, text: string): void {
  const escaped = text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  edit(() => {
    const lastLine = text.endsWith('\n') && selectionEndsBox(box);
    document.execCommand('insertHTML', false, lastLine ? `${escaped}<br data-last-line="">` : escaped);
  });
}

export default function RichTextEditor(props: RichTextEditorProps) {
  let frame!: HTMLDivElement;
  let box!: HTMLDivElement;
  const own = (): OwnStyle => ({
    color: props.color || '#ffffff',
    fontWeight: props.fontWeight || 'bold',
    fontStyle: props.fontStyle || 'normal',
    underline: false,
  });
  const runs = () => (Array.isArray(props.styledRuns) ? props.styledRuns : []);

  // Each rebuild makes a new box: the browser's undo history of the one before refers to its
  // nodes, and undone into the new one it would bring back text from before the rebuild.
  function rebuild(): void {
    if (!frame || (box && document.activeElement === box)) return;
    const fresh = document.createElement('div');
    fresh.contentEditable = 'true';
    fresh.setAttribute('role', 'textbox');
    fresh.dataset.testid = 'rich-text-box';
    fresh.className = 'min-h-full flex-1 px-2 py-1 outline-none';
    // Text put outside the pieces is outside every run: the element's own style draws it.
    fresh.style.fontWeight = own().fontWeight;
    fresh.style.fontStyle = own().fontStyle;
    fresh.addEventListener('beforeinput', onBeforeInput);
    fresh.addEventListener('paste', onPaste);
    fresh.addEventListener('input', onInput);
    fresh.addEventListener('blur', rebuild);
    fresh.addEventListener('keydown', onKeyDown);
    fresh.append(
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
    // A break that ends the text shows its empty line through a <br>, inside the last piece so
    // that what is typed on that line takes the piece's style.
    if ((props.content ?? '').endsWith('\n')) {
      const br = document.createElement('br');
      br.dataset.lastLine = '';
      (fresh.lastChild ?? fresh).appendChild(br);
    }
    if (box) box.replaceWith(fresh);
    else frame.append(fresh);
    box = fresh;
  }

  function onBeforeInput(e: InputEvent): void {
    // Enter and Shift+Enter alike: the content keeps the break as "\n".
    if (inserting || (e.inputType !== 'insertParagraph' && e.inputType !== 'insertLineBreak')) return;
    e.preventDefault();
    change(() => edit(() => document.execCommand('insertLineBreak')));
  }

  function onPaste(e: ClipboardEvent): void {
    e.preventDefault();
    const data = e.clipboardData;
    const text = pastedText(data?.getData('text/plain') ?? '', data?.getData('text/html') ?? '', (html) =>
      new DOMParser().parseFromString(html, 'text/html'),
    );
    if (text) change(() => insertPlain(box, text));
  }

  // The keys of undo and redo run the browser's own commands on its one history: WebKitGTK
  // binds no key to them.
  function onKeyDown(e: KeyboardEvent): void {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = e.key.toLowerCase();
    const redo = (key === 'z' && e.shiftKey) || (key === 'y' && !e.shiftKey);
    if (!redo && !(key === 'z' && !e.shiftKey)) return;
    e.preventDefault();
    document.execCommand(redo ? 'redo' : 'undo');
  }

  function onInput(): void {
    if (!inserting) props.onContentChange(boxText(box));
  }

  // While our own editing commands run: their input events are one change, told once.
  let inserting = false;
  function change(steps: () => void): void {
    inserting = true;
    try {
      steps();
    } finally {
      inserting = false;
    }
    props.onContentChange(boxText(box));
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
        ref={frame}
        class="flex max-h-20 min-h-10 flex-col overflow-y-auto rounded-md border border-[var(--c-edge-input)] text-sm focus-within:border-emerald-500"
        style={{
          'line-height': '1.4',
          'font-family': fontFamilyText(props.fontFamily || 'Inter, system-ui, sans-serif'),
          'text-align': (props.textAlign as any) || 'left',
          color: props.color || '#ffffff',
          background: props.backgroundColor || 'var(--c-surface-input)',
          'white-space': 'pre-wrap',
        }}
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
