// Helpers of the screenshot editor's browser tests: design pixels to page positions, fields, saves.
import type { Page } from 'playwright-core';
import { fake } from './support';

export interface CanvasBox {
  x: number;
  y: number;
  /** page pixels per design pixel */
  k: number;
}

export async function canvasBox(page: Page): Promise<CanvasBox> {
  const box = (await page.locator('[data-testid="editor-canvas"] canvas').boundingBox())!;
  const width = await page.locator('[data-testid="editor-canvas"] canvas').evaluate((c: HTMLCanvasElement) => Number(c.dataset.designWidth));
  return { x: box.x, y: box.y, k: box.width / width };
}

/** The page position of a design point, whole page pixels. */
export function at(c: CanvasBox, x: number, y: number): [number, number] {
  return [Math.round(c.x + x * c.k), Math.round(c.y + y * c.k)];
}

/** A drag from a design point by whole page pixels; returns the movement in design pixels. */
export async function drag(page: Page, c: CanvasBox, from: [number, number], by: [number, number], release = true): Promise<[number, number]> {
  const [px, py] = at(c, from[0], from[1]);
  await page.mouse.move(px, py);
  await page.mouse.down();
  await page.mouse.move(px + by[0] / 2, py + by[1] / 2);
  await page.mouse.move(px + by[0], py + by[1]);
  if (release) await page.mouse.up();
  return [by[0] / c.k, by[1] / c.k];
}

export async function field(page: Page, label: string): Promise<string> {
  return page.locator(`[data-testid="properties-panel"] input[aria-label="${label}"]`).inputValue();
}

export async function waitField(page: Page, label: string, value: string | number): Promise<void> {
  await page.waitForFunction(
    ([l, v]) => (document.querySelector(`[data-testid="properties-panel"] input[aria-label="${l}"]`) as HTMLInputElement | null)?.value === v,
    [label, String(value)],
  );
}

export async function openBuilder(page: Page): Promise<CanvasBox> {
  await page.waitForSelector('[data-testid="editor-canvas"] canvas');
  await page.waitForSelector('[data-layer]');
  return canvasBox(page);
}

export async function savedSlides(page: Page): Promise<any[]> {
  const calls = await fake(page, (f) => f.callsOf('cmd_save_screenshot_project'));
  const last = calls[calls.length - 1] as any;
  return JSON.parse(last.project.slides_json);
}

export async function save(page: Page): Promise<any[]> {
  const before = await fake(page, (f) => f.callsOf('cmd_save_screenshot_project').length);
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.waitForFunction(
    (n) => (window as any).__ostrelFake.callsOf('cmd_save_screenshot_project').length > n,
    before,
  );
  return savedSlides(page);
}

/** The RGBA of the shown canvas's pixels over a design rectangle (the canvas is at the shown size). */
export async function pixels(page: Page, x: number, y: number, w = 1, h = 1): Promise<number[]> {
  return page.locator('[data-testid="editor-canvas"] canvas').evaluate((c: HTMLCanvasElement, [x, y, w, h]) => {
    const k = c.width / Number(c.dataset.designWidth);
    const [left, top] = [Math.floor(x * k), Math.floor(y * k)];
    return [...c.getContext('2d')!.getImageData(left, top, Math.max(1, Math.ceil((x + w) * k) - left), Math.max(1, Math.ceil((y + h) * k) - top)).data];
  }, [x, y, w, h]);
}

/** The RGBA of the shown canvas's pixel at a design point. */
export async function pixel(page: Page, x: number, y: number): Promise<number[]> {
  return (await pixels(page, x, y)).slice(0, 4);
}

export async function toastText(page: Page, text: string): Promise<void> {
  await page.waitForFunction((t) => [...document.querySelectorAll('[data-toast]')].some((e) => e.textContent?.includes(t)), text);
}
