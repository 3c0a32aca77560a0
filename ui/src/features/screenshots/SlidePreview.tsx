// One slide drawn at a size, its pictures loaded into the shared cache first.
import { createEffect, createSignal, on } from 'solid-js';
import type { Slide } from '../../canvas';
import { editorStore, imageSources } from './editorStore';
import { slideDataUrl } from './render';

export interface SlidePreviewProps {
  slide: Slide;
  /** Pixel size drawn; the slide's own size scaled to width when height is not given. */
  width: number;
  height?: number;
  class?: string;
  alt?: string;
}

export default function SlidePreview(props: SlidePreviewProps) {
  const [src, setSrc] = createSignal('');
  createEffect(
    on([() => props.slide, () => props.width, () => props.height], async () => {
      const slide = props.slide;
      await editorStore.loadImages(imageSources([slide]));
      const h = props.height ?? Math.round((props.width * (slide.height || 2796)) / (slide.width || 1290));
      setSrc(slideDataUrl(slide, props.width, h, editorStore.imageCache));
    }),
  );
  return <img src={src() || undefined} alt={props.alt ?? props.slide.name ?? ''} class={props.class} data-testid="slide-preview" />;
}
