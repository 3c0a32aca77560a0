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
