// Faces of @font-face rules load only once text uses them, and a canvas draws with a fallback
// until then; the render page loads every face of its style sheet before it draws.
let loading: Promise<void> | undefined;

export function loadFonts(): Promise<void> {
  // A face that fails to load leaves its text to the fallback fonts rather than the slide undrawn.
  loading ??= Promise.all(Array.from(document.fonts, (face) => face.load().catch(() => undefined)))
    .then(() => document.fonts.ready)
    .then(() => undefined);
  return loading;
}
