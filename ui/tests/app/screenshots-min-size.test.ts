// The builder at the window's smallest size (900x600) and at 1280x800: the canvas keeps an editable
// size, the main controls neither overlap nor hide one another, and the panels stay in reach.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openBuilder, save, waitField } from './screenshots-support';
import { appHarness, openApp } from './support';

const h = appHarness();

const slide = (name: string, fill: string) => ({
  name, width: 1290, height: 2796,
  elements: [
    { id: 'b', type: 'background', props: { fill } },
    { id: 't', type: 'text', props: { content: 'Headline', x: 645, y: 400, width: 1000, height: 120, fontSize: 96, color: '#ffffff', shadow: true } },
    { id: 'i', type: 'image', props: { x: 645, y: 1500, width: 900, height: 1800 } },
  ],
});
const seed = { screenshotProjects: [{ id: 4, name: 'Stored', slides_json: JSON.stringify([slide('One', '#203040'), slide('Two', '#402030')]) }] };

interface Box { x: number; y: number; width: number; height: number }

/** Boxes in page coordinates (the main area's scroll added), so a scrolled page compares like an unscrolled one. */
async function pageBox(l: Locator): Promise<Box> {
  return l.evaluate((e) => {
    const r = e.getBoundingClientRect();
    const top = document.getElementById('main-content')!.scrollTop;
    return { x: r.x, y: r.y + top, width: r.width, height: r.height };
  }, undefined, { timeout: 5000 });
}

const overlaps = (a: Box, b: Box) => a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5;

/** The first pair of named boxes that overlap, or null. */
async function firstOverlap(named: Array<[string, Locator]>): Promise<string | null> {
  const boxes = await Promise.all(named.map(async ([name, l]) => [name, await pageBox(l)] as const));
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) if (overlaps(boxes[i][1], boxes[j][1])) return `${boxes[i][0]} / ${boxes[j][0]}`;
  return null;
}

/** Scrolled into view, the element (or something inside it) is what a click at its centre lands on. */
async function clickable(l: Locator): Promise<boolean> {
  return l.evaluate((e) => {
    e.scrollIntoView({ block: 'center', inline: 'center' });
    const r = e.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return !!hit && e.contains(hit);
  }, undefined, { timeout: 5000 });
}

/** The names of the controls a click cannot reach. */
async function unreachable(named: Array<[string, Locator]>): Promise<string[]> {
  const out: string[] = [];
  for (const [name, l] of named) if (!(await clickable(l))) out.push(name);
  return out;
}

function controls(page: Page): Array<[string, Locator]> {
  const button = (name: string) => page.getByRole('button', { name, exact: true });
  const strip = page.locator('[data-testid="slide-strip"]');
  const layers = page.locator('[data-testid="layers-panel"]');
  return [
    ['back', page.getByRole('link', { name: 'Back' })],
    ['project name', page.getByRole('textbox', { name: 'Project name' })],
    ['undo', button('Undo (Cmd+Z)')],
    ['redo', button('Redo (Cmd+Shift+Z)')],
    ['preview size', page.getByRole('button', { name: 'Preview size' })],
    ['import', button('Import')],
    ['json', button('JSON')],
    ['export', button('Export')],
    ['save', button('Save')],
    ['strip toggle', page.locator('[data-testid="strip-toggle"]')],
    ['add slide', strip.getByRole('button', { name: 'Add slide' })],
    ['duplicate slide', strip.getByRole('button', { name: 'Duplicate slide' })],
    ['slide 1', page.locator('[data-slide-tile="0"] > button')],
    ['slide 2', page.locator('[data-slide-tile="1"] > button')],
    ['template', strip.getByRole('button', { name: 'Template', exact: true })],
    ['move right', strip.getByRole('button', { name: 'Move →', exact: true })],
    ['delete slide', strip.getByRole('button', { name: 'Delete', exact: true })],
    ['add text', layers.getByRole('button', { name: 'Text', exact: true })],
    ['add image', layers.getByRole('button', { name: 'Image', exact: true })],
    ['layer image', page.locator('[data-layer="i"]')],
    ['layer text', page.locator('[data-layer="t"]')],
    ['layer background', page.locator('[data-layer="b"]')],
    ['canvas', page.locator('[data-testid="editor-canvas"] canvas')],
  ];
}

const textFields = (page: Page): Array<[string, Locator]> => {
  const panel = page.locator('[data-testid="properties-panel"]');
  return [
    ['align left', panel.locator('button[title="Align left"]')],
    ['content', panel.locator('[data-testid="rich-text-box"]')],
    ['font', panel.getByRole('button', { name: 'Font', exact: true })],
    ['x', panel.locator('input[aria-label="X"]')],
    ['shadow y', panel.locator('input[aria-label="Shadow Y"]')],
  ];
};

describe('builder at small windows', () => {
  // The canvas keeps the design's 1290x2796 shape, so its height is what the window limits: a floor on
  // width (300 px would mean 650 px tall) cannot fit a 600 px window. 360 px tall (about 166 px wide)
  // is 80% of what it gets at 1280x800 and leaves the headline's handles far enough apart to grab;
  // before the panels were stacked it was 200 px tall and 92 px wide. It must also show whole once
  // scrolled to, so a drag never has to scroll the page midway.
  it.each([
    [900, 600],
    [1280, 800],
  ])('at %ix%i the canvas is editable and every control can be reached', async (width, height) => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/screenshot-builder/4', { viewport: { width, height }, seed });
    await openBuilder(page);
    await page.waitForSelector('[data-slide-tile="1"]');
    const canvas = page.locator('[data-testid="editor-canvas"] canvas');
    const box = (await canvas.boundingBox())!;
    expect(box.height).toBeGreaterThanOrEqual(360);
    expect(box.width).toBeGreaterThanOrEqual(160);
    const shown = await canvas.evaluate((c) => {
      c.scrollIntoView({ block: 'center' });
      const r = c.getBoundingClientRect();
      const corners = [[r.left + 2, r.top + 2], [r.right - 2, r.top + 2], [r.left + 2, r.bottom - 2], [r.right - 2, r.bottom - 2]];
      return corners.every(([x, y]) => document.elementFromPoint(x, y) === c);
    });
    expect(shown).toBe(true);

    const regions: Array<[string, Locator]> = [
      ['header', page.locator('header')],
      ['strip', page.locator('[data-testid="slide-strip"]')],
      ['layers', page.locator('[data-testid="layers-panel"]')],
      ['canvas', canvas],
      ['properties', page.locator('[data-testid="properties-panel"]')],
    ];
    await page.locator('#main-content').evaluate((m) => m.scrollTo(0, 0));
    expect(await firstOverlap(regions)).toBeNull();
    expect(await firstOverlap(controls(page))).toBeNull();
    expect(await unreachable(controls(page))).toEqual([]);

    if (width >= 1280) {
      // wide windows keep layers | canvas | properties side by side
      const [l, c, p] = [await pageBox(regions[2][1]), await pageBox(canvas), await pageBox(regions[4][1])];
      expect(l.x + l.width).toBeLessThanOrEqual(c.x);
      expect(c.x + c.width).toBeLessThanOrEqual(p.x);
    }

    // a text chosen in the layers: its fields, to the last of the panel, can be reached and typed into
    await page.locator('[data-layer="t"]').click();
    await page.waitForSelector('[data-testid="rich-text-box"]');
    expect(await firstOverlap([...textFields(page), ['canvas', canvas], ['layers', regions[2][1]]])).toBeNull();
    expect(await unreachable(textFields(page))).toEqual([]);
    await page.locator('[data-testid="properties-panel"] input[aria-label="X"]').fill('200');
    await page.locator('[data-testid="properties-panel"] input[aria-label="Shadow Y"]').fill('9');
    await waitField(page, 'X', 200);
    const saved = await save(page);
    expect(saved[0].elements[1].props).toMatchObject({ x: 700, shadowOffsetY: 9 });
    expect(errors).toEqual([]);
    await context.close();
  }, 120_000);
});
