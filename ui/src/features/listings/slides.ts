// A listing's slides: parsing, the store sizes, loading their pictures and drawing them to images.
import type { ImageMap, Slide } from '../../canvas';
import { editorStore, imageSources, slideCanvas } from '../screenshots';

export * from './sizes';

/** Loads every picture of the slides (each `src` and per-size picture) into the editor's cache. */
export async function loadSlidePictures(slides: Slide[]): Promise<ImageMap> {
  await editorStore.loadImages(imageSources(slides));
  return editorStore.imageCache;
}

/** The slide drawn at a size, as a data URL. */
export function drawSlide(slide: Slide, width: number, height: number, cache: ImageMap, type: 'image/png' | 'image/jpeg', quality: number): string {
  return slideCanvas(slide, width, height, cache).toDataURL(type, quality);
}

/** The slide drawn at a size, as a PNG file (null when the canvas gives none). */
export function slideBlob(slide: Slide, width: number, height: number, cache: ImageMap): Promise<Blob | null> {
  const canvas = slideCanvas(slide, width, height, cache);
  return new Promise((resolve) =>
    canvas.toBlob((b) => {
      // The pixels go at once rather than whenever the collector comes by: an export draws many.
      canvas.width = canvas.height = 0;
      resolve(b);
    }, 'image/png'),
  );
}
