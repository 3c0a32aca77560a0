// The slide model shared by the editor and the render page.

export type ElementType = 'background' | 'text' | 'image' | 'shape';

export interface GradientStop {
  position: number;
  color: string;
}

export interface Gradient {
  type: 'linear' | 'radial';
  angle?: number;
  stops: GradientStop[];
}

export interface FillSegment {
  percent: number;
  type?: 'solid' | 'linear' | 'radial' | string;
  color?: string;
  angle?: number;
  stops?: GradientStop[];
  opacity?: number | null;
}

export interface FillStack {
  direction: 'horizontal' | 'vertical' | string;
  segments: FillSegment[];
}

export interface StyledRun {
  start: number;
  end: number;
  fill?: string;
  fontWeight?: string;
  fontStyle?: string;
  underline?: boolean;
}

// Props are open maps: unknown members are carried along and ignored by drawing.
export type Props = Record<string, any>;

export interface SlideElement {
  id: string;
  type: ElementType | string;
  props: Props;
}

export interface Slide {
  name?: string;
  width: number;
  height: number;
  elements: SlideElement[];
}

export interface ExportSize {
  width: number;
  height: number;
  label: string;
  group: 'apple' | 'android';
}

// A picture ready to draw, by its source text.
export type LoadedImage = HTMLImageElement | ImageBitmap;
export type ImageMap = Map<string, LoadedImage>;
