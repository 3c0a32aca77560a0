// Layout checks for small windows: the page's main controls must not overlap one another, and each
// must be reachable (scrolled to, if need be) and take a click at its centre.
import type { Page } from 'playwright-core';

/**
 * What is wrong with the main controls on the page as it stands (empty when nothing): visible buttons,
 * tabs, links, inputs and selects of the main area and the sidebar's navigation.
 *  - two controls whose boxes overlap (a control inside another is left out),
 *  - a control partly hidden by a container that offers no scrollbar to bring it out (overflow hidden,
 *    or a sideways scroller with its scrollbar hidden, like a tab strip squeezed by its neighbour),
 *  - a control that, once scrolled into view, is covered by something else at its centre,
 *  - a control that no scrolling brings inside the window horizontally,
 *  - the main area scrolling sideways as a whole (only a table's own card may).
 * Scroll positions are put back afterwards. `within` (a selector, e.g. an open dialog) checks the
 * controls inside it instead.
 */
export async function mainControlsProblems(page: Page, within?: string): Promise<string[]> {
  return page.evaluate((within) => {
    const problems: string[] = [];
    // Boxes as they end up, not halfway through an entrance animation or a transition.
    for (const a of document.getAnimations()) if (a.effect?.getTiming().iterations !== Infinity) a.finish();
    const SELECTOR = 'button, [role="tab"], a[href], input:not([type="hidden"]), select, textarea, [role="combobox"]';
    const roots = (within ? [...document.querySelectorAll(within)] : [document.querySelector('main'), document.querySelector('nav[aria-label]')]).filter(
      (r): r is Element => !!r,
    );

    const shown = (el: Element): boolean => {
      const s = getComputedStyle(el);
      if (s.visibility === 'hidden' || s.display === 'none' || s.pointerEvents === 'none') return false;
      const r = el.getBoundingClientRect();
      // 1px boxes are visually hidden inputs behind a styled label.
      if (r.width <= 2 || r.height <= 2) return false;
      for (let a: Element | null = el; a; a = a.parentElement) {
        if (a.getAttribute('aria-hidden') === 'true' || (a as HTMLElement).inert) return false;
        if (Number(getComputedStyle(a).opacity) === 0 && a !== el) return false;
      }
      return true;
    };

    const seen = new Set<Element>();
    const controls: HTMLElement[] = [];
    for (const root of roots) {
      for (const el of root.querySelectorAll<HTMLElement>(SELECTOR)) {
        if (seen.has(el) || !shown(el)) continue;
        seen.add(el);
        controls.push(el);
      }
    }

    const name = (el: HTMLElement): string => {
      const label = el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.getAttribute('title') || el.innerText || el.getAttribute('name') || '';
      return `${el.tagName.toLowerCase()}${el.getAttribute('role') ? `[${el.getAttribute('role')}]` : ''} "${label.replace(/\s+/g, ' ').trim().slice(0, 40)}"`;
    };

    // The part of an element's box that its clipping ancestors leave visible.
    type Box = { left: number; top: number; right: number; bottom: number };
    const visibleBox = (el: Element): Box | null => {
      const r = el.getBoundingClientRect();
      const b: Box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        if (s.overflowX !== 'visible') { b.left = Math.max(b.left, c.left); b.right = Math.min(b.right, c.right); }
        if (s.overflowY !== 'visible') { b.top = Math.max(b.top, c.top); b.bottom = Math.min(b.bottom, c.bottom); }
      }
      return b.right - b.left > 0 && b.bottom - b.top > 0 ? b : null;
    };

    // An ancestor that clips part of the control and gives the user no scrollbar to bring it out
    // (overflow hidden, or a scroller with its scrollbar hidden, sideways).
    const hiddenBy = (el: Element): string | null => {
      const r = el.getBoundingClientRect();
      for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
        const s = getComputedStyle(a);
        const c = a.getBoundingClientRect();
        const outX = r.left < c.left - 0.5 || r.right > c.right + 0.5;
        const outY = r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5;
        const closed = (o: string) => o === 'hidden' || o === 'clip';
        const noBar = s.scrollbarWidth === 'none';
        if ((outX && (closed(s.overflowX) || (noBar && s.overflowX !== 'visible'))) || (outY && closed(s.overflowY))) {
          return `${a.tagName.toLowerCase()}${a.getAttribute('role') ? `[${a.getAttribute('role')}]` : ''}`;
        }
      }
      return null;
    };

    // (a) overlaps, as the page stands
    const boxes = controls.map(visibleBox);
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        const [p, q] = [boxes[i], boxes[j]];
        if (!p || !q || controls[i].contains(controls[j]) || controls[j].contains(controls[i])) continue;
        const w = Math.min(p.right, q.right) - Math.max(p.left, q.left);
        const h = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
        if (w > 1 && h > 1) problems.push(`overlap: ${name(controls[i])} and ${name(controls[j])}`);
      }
    }

    const main = document.querySelector('main');
    if (main && main.scrollWidth > main.clientWidth + 1) problems.push(`main area scrolls sideways: ${main.scrollWidth} > ${main.clientWidth}`);

    // (b) and (c): scroll each control into view and click-test its centre
    const scrollers = [document.scrollingElement as HTMLElement, ...document.querySelectorAll<HTMLElement>('*')].filter(
      (e) => e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight,
    );
    const saved = scrollers.map((e) => [e, e.scrollLeft, e.scrollTop] as const);
    for (const el of controls) {
      const cut = hiddenBy(el);
      if (cut) {
        problems.push(`cut off by ${cut} that shows no scrollbar: ${name(el)}`);
        continue;
      }
      if ('scrollIntoViewIfNeeded' in el) (el as any).scrollIntoViewIfNeeded(true);
      else el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
      const b = visibleBox(el);
      if (!b) {
        problems.push(`clipped out of reach: ${name(el)}`);
        continue;
      }
      if (b.left < 0 || b.right > innerWidth + 0.5) {
        problems.push(`outside the window horizontally: ${name(el)} (${Math.round(b.left)}..${Math.round(b.right)})`);
        continue;
      }
      const x = Math.min((b.left + b.right) / 2, innerWidth - 1);
      const y = Math.min((b.top + b.bottom) / 2, innerHeight - 1);
      const hit = document.elementFromPoint(x, y);
      const ok = !!hit && (hit === el || el.contains(hit) || (hit.closest('label') as HTMLLabelElement | null)?.control === el);
      if (!ok) {
        const by = hit instanceof HTMLElement ? `${hit.tagName.toLowerCase()} "${(hit.innerText || '').replace(/\s+/g, ' ').trim().slice(0, 40)}"` : 'nothing';
        problems.push(`covered: ${name(el)} by ${by}`);
      }
    }
    for (const [e, l, t] of saved) {
      e.scrollLeft = l;
      e.scrollTop = t;
    }
    return problems;
  }, within);
}
