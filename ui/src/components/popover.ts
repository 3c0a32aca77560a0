// Placement and dismissal shared by the drop-down lists that float above the page.
import { onCleanup } from 'solid-js';
import { opensUpwards } from './selectLogic';

export interface Placement {
  left: number;
  width: number;
  top?: number;
  bottom?: number;
}

export function placeBelowOrAbove(control: HTMLElement, threshold: number): Placement {
  const r = control.getBoundingClientRect();
  const below = window.innerHeight - r.bottom;
  const above = r.top;
  if (opensUpwards(below, above, threshold)) return { left: r.left, width: r.width, bottom: window.innerHeight - r.top + 4 };
  return { left: r.left, width: r.width, top: r.bottom + 4 };
}

/** Closes on a press outside the control and the list, and on scrolling outside the list. */
export function dismissOnOutside(parts: () => Array<HTMLElement | undefined>, close: () => void): void {
  const inside = (t: EventTarget | null) => t instanceof Node && parts().some((p) => p?.contains(t));
  const onDown = (e: MouseEvent) => {
    if (!inside(e.target)) close();
  };
  const onScroll = (e: Event) => {
    if (!inside(e.target)) close();
  };
  document.addEventListener('mousedown', onDown, true);
  // Scroll events are sent with the next frame, so one from scrolling the control into view just
  // before the click would close the list it opened: listen from the frame after.
  const frame = requestAnimationFrame(() => document.addEventListener('scroll', onScroll, true));
  onCleanup(() => {
    cancelAnimationFrame(frame);
    document.removeEventListener('mousedown', onDown, true);
    document.removeEventListener('scroll', onScroll, true);
  });
}
