// Align the selection and edit the fields of the one selected element; each change is one undo step.
import { createMemo, createSignal, For, onMount, Show, type JSX } from 'solid-js';
import { fontFamilyText, measureTextHeight, quoteFamilyName, type FillSegment, type FillStack, type Props, type SlideElement } from '../../canvas';
import { FormField, Select, Slider, TextInput, Toggle } from '../../components';
import { compressChosen } from './compress';
import { addSegment, changeSegment, removeSegment, toggleGradient } from './colourStack';
import { editorStore as store, type AlignKind } from './editorStore';
import ResponsiveImageEditor from './ResponsiveImageEditor';
import RichTextEditor, { toHex } from './RichTextEditor';
import { backgroundColour, projectPalette } from './richText';

const FALLBACK_FONTS: Array<[string, string]> = [
  ['Inter', 'Inter, system-ui, sans-serif'],
  ['Georgia', 'Georgia, serif'],
  ['Arial', 'Arial, sans-serif'],
  ['Helvetica Neue', 'Helvetica Neue, sans-serif'],
  ['Courier New', 'Courier New, monospace'],
  ['Times New Roman', 'Times New Roman, serif'],
];

/** The number a field's text reads as, or null while it is not one yet ("", "-", "."). */
const numberOf = (v: string): number | null => {
  const n = Number.parseFloat(v);
  return Number.isFinite(n) ? n : null;
};

const inputCls =
  'h-7 w-full min-w-0 rounded-md border border-[var(--c-edge-input)] bg-[var(--c-surface-input)] px-2 text-xs text-[var(--c-fg-secondary)] outline-none focus:border-emerald-500';
const smallBtn =
  'rounded-md border border-[var(--c-edge)] bg-[var(--c-surface-input)] px-2 py-1 text-xs text-[var(--c-fg-secondary)] hover:bg-[var(--c-surface-active)]';

function Field(props: { label: string; children: JSX.Element; action?: JSX.Element }) {
  return (
    <FormField label={props.label} action={props.action}>
      {props.children}
    </FormField>
  );
}

function Range(props: { value: number; min: number; max: number; step?: number; onChange: (v: number) => void; label: string }) {
  return (
    <div data-field={props.label}>
      <Slider value={props.value} min={props.min} max={props.max} step={props.step} onChange={props.onChange} showValue />
    </div>
  );
}

function SliderField(props: { value: number; min: number; max: number; step?: number; onChange: (v: number) => void; label: string }) {
  return (
    <Field label={props.label}>
      <Range {...props} />
    </Field>
  );
}

function OpacityRotation(props: { p: Props; set: (f: Props) => void }) {
  return (
    <>
      <SliderField label="Opacity" min={0} max={100} value={Math.round((props.p.opacity ?? 1) * 100)} onChange={(v) => props.set({ opacity: v / 100 })} />
      <SliderField label="Rotation" min={-180} max={180} value={props.p.rotation ?? 0} onChange={(rotation) => props.set({ rotation })} />
    </>
  );
}

/** While focused it shows what is typed, so "-" or "1." can lead to a number; leaving it without a number sets 0. */
function NumberInput(props: { value: number; onChange: (v: number) => void; placeholder?: string; label?: string }) {
  const [typed, setTyped] = createSignal<string | null>(null);
  return (
    <TextInput
      size="sm"
      aria-label={props.label ?? props.placeholder}
      placeholder={props.placeholder}
      value={typed() ?? props.value}
      onInput={(v) => {
        setTyped(v);
        const n = numberOf(v);
        if (n !== null) props.onChange(n);
      }}
      onBlur={() => {
        const text = typed();
        if (text === null) return;
        setTyped(null);
        if (numberOf(text) === null) props.onChange(0);
      }}
    />
  );
}

function Colour(props: { value: string; onChange: (c: string) => void; label: string }) {
  return (
    <input
      type="color"
      aria-label={props.label}
      class="h-7 w-9 shrink-0 cursor-pointer rounded border border-[var(--c-edge)] bg-transparent"
      value={toHex(props.value)}
      onChange={(e) => props.onChange(e.currentTarget.value)}
    />
  );
}

function Switch(props: { on: boolean; onToggle: () => void; label: string }) {
  return <Toggle checked={props.on} onChange={() => props.onToggle()} />;
}

function Choice(props: { value: string; options: Array<[string, string]>; onChange: (v: string) => void; label: string }) {
  return <Select size="sm" aria-label={props.label} value={props.value} options={props.options.map(([value, label]) => ({ value, label }))} onChange={props.onChange} />;
}

const ALIGN: Array<[AlignKind, string, string]> = [
  ['left', 'Align left', '⇤'],
  ['center-h', 'Align center horizontal', '↔'],
  ['right', 'Align right', '⇥'],
  ['top', 'Align top', '⤒'],
  ['center-v', 'Align center vertical', '↕'],
  ['bottom', 'Align bottom', '⤓'],
];

export default function PropertiesPanel() {
  onMount(() => void store.loadSystemFonts());
  const selected = () => store.selectedElements();
  const primary = () => store.primaryElement();
  const palette = createMemo(() => projectPalette(store.slides()));
  const [responsiveFor, setResponsiveFor] = createSignal<string | null>(null);

  const set = (fields: Props) => {
    const el = primary();
    if (el) store.updateElementProps(el.id, fields);
  };

  return (
    <div class="flex h-full flex-col gap-4 overflow-y-auto p-3 text-[var(--c-fg)]" data-testid="properties-panel">
      <Show when={selected().length > 1 || (primary() && primary()!.type !== 'background')}>
        <div>
          <div class="mb-1.5 text-xs font-semibold uppercase text-[var(--c-fg-hint)]">
            {selected().length > 1 ? `Align ${selected().length} Elements` : 'Align'}
          </div>
          <div class="flex flex-wrap gap-1">
            <For each={ALIGN}>
              {([kind, title, glyph]) => (
                <button type="button" title={title} class={`${smallBtn} w-8`} onClick={() => store.alignElements(kind)}>
                  {glyph}
                </button>
              )}
            </For>
            <Show when={selected().length >= 3}>
              <button type="button" title="Distribute horizontal" class={`${smallBtn} w-8`} onClick={() => store.alignElements('distribute-h')}>
                ⋯
              </button>
              <button type="button" title="Distribute vertical" class={`${smallBtn} w-8`} onClick={() => store.alignElements('distribute-v')}>
                ⋮
              </button>
            </Show>
          </div>
        </div>
      </Show>
      <Show when={selected().length === 0}>
        <div class="py-8 text-center text-xs text-[var(--c-fg-hint)]">Select an element to edit</div>
      </Show>
      <Show when={selected().length === 1 && primary()}>
        {(el) => (
          <div class="flex flex-col gap-3">
            <div class="text-sm font-bold">
              {el().type.charAt(0).toUpperCase() + el().type.slice(1)} Properties
            </div>
            <Show when={el().type === 'background'}>
              <BackgroundSection el={el()} set={set} />
            </Show>
            <Show when={el().type === 'text'}>
              <TextSection el={el()} set={set} palette={palette()} />
            </Show>
            <Show when={el().type === 'image'}>
              <ImageSection el={el()} set={set} onAdvanced={() => setResponsiveFor(el().id)} />
            </Show>
          </div>
        )}
      </Show>
      <Show when={responsiveFor()}>
        {(id) => {
          const el = () => store.currentSlide()?.elements.find((x) => x.id === id());
          return (
            <ResponsiveImageEditor
              elementId={id()}
              src={el()?.props.src}
              responsiveSrc={el()?.props.responsiveSrc}
              slide={store.currentSlide}
              onDefault={(src) => store.updateElementProps(id(), { src })}
              onSave={(map) => store.updateElementProps(id(), { responsiveSrc: map })}
              onClose={() => setResponsiveFor(null)}
            />
          );
        }}
      </Show>
    </div>
  );
}

function BackgroundSection(props: { el: SlideElement; set: (f: Props) => void }) {
  const p = () => props.el.props;
  const stack = (): FillStack | null => (p().fillStack && Array.isArray(p().fillStack.segments) && p().fillStack.segments.length ? p().fillStack : null);
  const setStack = (s: FillStack | null) => props.set({ fillStack: s });
  const dirBtn = (dir: string, glyph: string) => (
    <button
      type="button"
      class={`${smallBtn} ${stack()?.direction === dir ? 'border-emerald-500 text-[var(--c-accent)]' : ''}`}
      onClick={() => setStack({ ...stack()!, direction: dir })}
    >
      {glyph}
    </button>
  );
  return (
    <>
      <Show
        when={stack()}
        fallback={
          <Field label="Fill">
            <div class="flex gap-1.5">
              <Colour label="Fill colour" value={p().fill || '#000000'} onChange={(fill) => props.set({ fill })} />
              <TextInput size="sm" aria-label="Fill" value={p().fill ?? ''} onInput={(fill) => props.set({ fill })} />
            </div>
            <button
              type="button"
              class={`${smallBtn} mt-1`}
              onClick={() =>
                setStack({
                  direction: 'vertical',
                  segments: [
                    { percent: 50, type: 'solid', color: p().fill || '#0a0a0a', opacity: 1 },
                    { percent: 50, type: 'solid', color: '#1a1a2e', opacity: 1 },
                  ],
                })
              }
            >
              + Add color stack
            </button>
          </Field>
        }
      >
        {(s) => (
          <Field
            label="Fill"
            action={
              <span class="flex gap-1">
                {dirBtn('vertical', '↕')}
                {dirBtn('horizontal', '↔')}
                <button type="button" class={smallBtn} onClick={() => setStack(null)}>
                  Clear
                </button>
              </span>
            }
          >
            <div class="flex flex-col gap-1.5" data-testid="colour-stack">
              <For each={s().segments}>
                {(seg, i) => {
                  const put = (next: FillSegment) => setStack(changeSegment(s(), i(), next));
                  const gradient = () => seg.type === 'linear' || seg.type === 'radial';
                  return (
                    <div class="flex items-center gap-1" data-segment={i()}>
                      <Show
                        when={gradient()}
                        fallback={<Colour label="Segment colour" value={seg.color || '#000000'} onChange={(color) => put({ ...seg, color })} />}
                      >
                        <For each={seg.stops ?? []}>
                          {(stop, k) => (
                            <Colour
                              label="Stop colour"
                              value={stop.color}
                              onChange={(color) => put({ ...seg, stops: (seg.stops ?? []).map((x, j) => (j === k() ? { ...x, color } : x)) })}
                            />
                          )}
                        </For>
                        <div class="flex w-14 items-center">
                          <NumberInput label="Angle" value={seg.angle ?? 0} onChange={(angle) => put({ ...seg, angle: Math.round(angle) })} />
                          <span class="text-xs">°</span>
                        </div>
                      </Show>
                      <div class="flex w-14 items-center">
                        <NumberInput label="Percent" value={seg.percent} onChange={(v) => put({ ...seg, percent: v || 1 })} />
                        <span class="text-xs">%</span>
                      </div>
                      <button type="button" class={smallBtn} title={gradient() ? 'Solid' : 'Gradient'} onClick={() => put(toggleGradient(seg))}>
                        {gradient() ? 'S' : 'G'}
                      </button>
                      <button type="button" class={`${smallBtn} text-[var(--c-danger)]`} title="Delete" onClick={() => setStack(removeSegment(s(), i()))}>
                        ×
                      </button>
                    </div>
                  );
                }}
              </For>
              <button type="button" class={smallBtn} onClick={() => setStack(addSegment(s()))}>
                + Add
              </button>
            </div>
          </Field>
        )}
      </Show>
      <SliderField label="Opacity" min={0} max={100} value={Math.round((p().opacity ?? 1) * 100)} onChange={(v) => props.set({ opacity: v / 100 })} />
    </>
  );
}

function PositionFields(props: { p: Props; set: (f: Props) => void }) {
  const w = () => props.p.width || 0;
  const h = () => props.p.height || 0;
  return (
    <div class="grid grid-cols-2 gap-2">
      <Field label="X">
        <NumberInput label="X" value={Math.round((props.p.x || 0) - w() / 2)} onChange={(v) => props.set({ x: v + w() / 2 })} />
      </Field>
      <Field label="Y">
        <NumberInput label="Y" value={Math.round((props.p.y || 0) - h() / 2)} onChange={(v) => props.set({ y: v + h() / 2 })} />
      </Field>
    </div>
  );
}

function ShadowFields(props: { p: Props; set: (f: Props) => void; colour: string; blur: number; y: number }) {
  return (
    <Field label="Shadow" action={<Switch label="Shadow" on={!!props.p.shadow} onToggle={() => props.set({ shadow: !props.p.shadow })} />}>
      <Show when={props.p.shadow}>
        <div class="flex items-center gap-1">
          <Colour label="Shadow colour" value={props.p.shadowColor || props.colour} onChange={(shadowColor) => props.set({ shadowColor })} />
          <NumberInput label="Shadow blur" placeholder="Blur" value={props.p.shadowBlur ?? props.blur} onChange={(v) => props.set({ shadowBlur: v })} />
          <NumberInput label="Shadow X" placeholder="X" value={props.p.shadowOffsetX ?? 0} onChange={(v) => props.set({ shadowOffsetX: v })} />
          <NumberInput label="Shadow Y" placeholder="Y" value={props.p.shadowOffsetY ?? props.y} onChange={(v) => props.set({ shadowOffsetY: v })} />
        </div>
      </Show>
    </Field>
  );
}

/** The first family name, without quotes. */
export function firstFamily(family: string | undefined): string {
  return (family || 'Inter').split(',')[0].trim().replace(/^["']|["']$/g, '');
}

function TextSection(props: { el: SlideElement; set: (f: Props) => void; palette: string[] }) {
  const p = () => props.el.props;
  const height = (over: Props) => {
    const q = { ...p(), ...over };
    return measureTextHeight(q.content ?? '', q.fontSize || 48, q.fontFamily || 'Inter, system-ui, sans-serif', q.fontWeight || 'bold', q.fontStyle || 'normal', q.width || 1000, q.lineHeight || 1.2);
  };
  const fonts = (): Array<[string, string]> => {
    const sys = store.systemFonts();
    const list: Array<[string, string]> = sys.length ? sys.map((f) => [f, `${quoteFamilyName(f)}, sans-serif`]) : FALLBACK_FONTS;
    const cur = firstFamily(p().fontFamily);
    return list.some(([n]) => n === cur) ? list : [[cur, p().fontFamily || cur], ...list];
  };
  return (
    <>
      <div class="flex gap-1">
        <For each={['left', 'center', 'right']}>
          {(a) => (
            <button
              type="button"
              title={`Align text ${a}`}
              class={`${smallBtn} flex-1 ${(p().textAlign || 'center') === a ? 'border-emerald-500 text-[var(--c-accent)]' : ''}`}
              onClick={() => props.set({ textAlign: a })}
            >
              {a === 'left' ? '⇤' : a === 'center' ? '≡' : '⇥'}
            </button>
          )}
        </For>
      </div>
      <Field label="Content">
        <RichTextEditor
          content={p().content ?? ''}
          color={p().color || '#ffffff'}
          fontWeight={p().fontWeight || 'bold'}
          fontStyle={p().fontStyle || 'normal'}
          fontFamily={p().fontFamily}
          textAlign={p().textAlign}
          styledRuns={p().styledRuns}
          backgroundColor={backgroundColour(store.currentSlide())}
          palette={props.palette}
          onContentChange={(content) => props.set({ content, height: height({ content }) })}
          onStyleChange={(fields) => props.set(fields)}
        />
      </Field>
      <SliderField label="Font Size" min={12} max={200} value={p().fontSize ?? 48} onChange={(fontSize) => props.set({ fontSize, height: height({ fontSize }) })} />
      <Field label="Font">
        <Select
          size="sm"
          aria-label="Font"
          value={firstFamily(p().fontFamily)}
          options={fonts().map(([name, face]) => ({ value: name, label: name, style: { 'font-family': fontFamilyText(face) } }))}
          onChange={(fontFamily) => props.set({ fontFamily, height: height({ fontFamily }) })}
        />
      </Field>
      <PositionFields p={p()} set={props.set} />
      <OpacityRotation p={p()} set={props.set} />
      <ShadowFields p={p()} set={props.set} colour="rgba(0,0,0,0.5)" blur={10} y={4} />
    </>
  );
}

function ImageSection(props: { el: SlideElement; set: (f: Props) => void; onAdvanced: () => void }) {
  const p = () => props.el.props;
  return (
    <>
      <Field
        label="Image"
        action={
          <button type="button" class="text-xs text-[var(--c-link)] hover:underline" onClick={props.onAdvanced}>
            Advanced
          </button>
        }
      >
        <label class={`${smallBtn} cursor-pointer text-center`}>
          {p().src ? 'Change image...' : 'Upload image...'}
          <input
            type="file"
            accept="image/*"
            class="hidden"
            data-testid="image-upload"
            onClick={(e) => (e.currentTarget.value = '')}
            onChange={async (e) => {
              const src = await compressChosen(e.currentTarget);
              if (src) props.set({ src });
            }}
          />
        </label>
      </Field>
      <PositionFields p={p()} set={props.set} />
      <div class="grid grid-cols-2 gap-2">
        <Field label="Width">
          <NumberInput label="Width" value={Math.round(p().width ?? 0)} onChange={(width) => props.set({ width: Math.round(width) })} />
        </Field>
        <Field label="Height">
          <NumberInput label="Height" value={Math.round(p().height ?? 0)} onChange={(height) => props.set({ height: Math.round(height) })} />
        </Field>
      </div>
      <Field label="Fit">
        <Choice
          label="Fit"
          value={p().objectFit || 'cover'}
          options={[
            ['cover', 'Cover (fill, crop)'],
            ['contain', 'Contain (fit inside)'],
            ['fill', 'Fill (stretch)'],
          ]}
          onChange={(objectFit) => props.set({ objectFit })}
        />
      </Field>
      <Field label="Position">
        <Choice
          label="Position"
          value={p().objectPosition || 'center'}
          options={[
            ['center', 'Center'],
            ['top', 'Top'],
            ['bottom', 'Bottom'],
            ['left', 'Left'],
            ['right', 'Right'],
            ['top-left', 'Top Left'],
            ['top-right', 'Top Right'],
            ['bottom-left', 'Bottom Left'],
            ['bottom-right', 'Bottom Right'],
          ]}
          onChange={(objectPosition) => props.set({ objectPosition })}
        />
      </Field>
      <SliderField label="Border Radius" min={0} max={100} value={p().borderRadius ?? 0} onChange={(borderRadius) => props.set({ borderRadius })} />
      <Field label="Border">
        <div class="flex items-center gap-2">
          <div class="flex-1">
            <Range label="Border width" min={0} max={40} step={2} value={p().borderWidth ?? 0} onChange={(borderWidth) => props.set({ borderWidth })} />
          </div>
          <Colour label="Border colour" value={p().borderColor || '#000000'} onChange={(borderColor) => props.set({ borderColor })} />
        </div>
      </Field>
      <OpacityRotation p={p()} set={props.set} />
      <SliderField label="Perspective ↕" min={-45} max={45} value={p().rotateX ?? 0} onChange={(rotateX) => props.set({ rotateX })} />
      <SliderField label="Perspective ↔" min={-45} max={45} value={p().rotateY ?? 0} onChange={(rotateY) => props.set({ rotateY })} />
      <ShadowFields p={p()} set={props.set} colour="rgba(0,0,0,0.3)" blur={20} y={10} />
    </>
  );
}
