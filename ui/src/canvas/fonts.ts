// Faces of @font-face rules load only once text uses them, and a canvas draws with a fallback
// until then; the render page loads every face of its stylesheet before it draws.
let loading: Promise<void> | undefined;

export function loadFonts(): Promise<void> {
  loading ??= Promise.all(Array.from(document.fonts, (face) => face.load().then(
    () => undefined,
    () => undefined,
  ))).then(() => document.fonts.ready).then(() => undefined);
  return loading;
}
