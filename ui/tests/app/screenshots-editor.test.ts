// The editor canvas: selecting, moving, resizing, rotating, snapping with guides, undo and redo.
// Timeouts are generous: software drawing of the 1290 × 2796 canvas is slow on a busy machine.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { canvasBox, at, drag, field, openBuilder, pixel, pixels, save, waitField } from './screenshots-support';
import { launchChromium, openApp, serveApp, type AppServer } from './support';

let browser: Browser;
let server: AppServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchChromium(), serveApp()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// The first template's phone image: centre (645, 1550), 900 × 1900, top-left (195, 600).
const IMG = { x: 645, y: 1550, w: 900, h: 1900 };

describe('editor canvas', () => {
  it('selects what is pressed, the frame only for real elements, and moves the selection', async () => {
    const { page, context, errors } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    const c = await openBuilder(page);
    await page.mouse.click(...at(c, 645, 2000));
    await page.waitForSelector('text=Image Properties');
    expect(await field(page, 'X')).toBe('195');
    // the background: selected, no frame, cannot be dragged
    await page.mouse.click(...at(c, 60, 2700));
    await page.waitForSelector('text=Background Properties');
    await drag(page, c, [60, 2700], [40, 40]);
    await page.mouse.click(...at(c, 645, 2000));
    await waitField(page, 'X', 195);
    // a drag of the image by whole page pixels
    const [dx, dy] = await drag(page, c, [645, 2000], [40, 20]);
    await waitField(page, 'X', Math.round(Math.round(IMG.x + dx) - IMG.w / 2));
    expect(await field(page, 'Y')).toBe(String(Math.round(Math.round(IMG.y + dy) - IMG.h / 2)));
    // Delete removes it; with the background selected Delete does nothing
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => document.querySelectorAll('[data-layer]').length === 3);
    await page.mouse.click(...at(c, 60, 2700));
    await page.keyboard.press('Delete');
    expect(await page.locator('[data-layer]').count()).toBe(3);
    expect(errors).toEqual([]);
    await context.close();
  }, 120_000);

  it('resizes with each of the eight handles and undoes each resize', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    const c = await openBuilder(page);
    await page.mouse.click(...at(c, 645, 2000));
    await page.waitForSelector('text=Image Properties');
    // handle index → which way the width and the height grow
    const handles: Array<[number, number, number]> = [
      [0, -1, -1], [1, 0, -1], [2, 1, -1], [3, -1, 0], [4, 1, 0], [5, -1, 1], [6, 0, 1], [7, 1, 1],
    ];
    for (const [index, gx, gy] of handles) {
      const hx = IMG.x + (gx === 0 ? 0 : gx * (IMG.w / 2));
      const hy = IMG.y + (gy === 0 ? 0 : gy * (IMG.h / 2));
      // a press exactly on the handle: the page position rounded back to design pixels
      const [px, py] = at(c, hx, hy);
      const start = [(px - c.x) / c.k, (py - c.y) / c.k];
      const [dx, dy] = await drag(page, c, [start[0], start[1]], [24, 16]);
      const w = gx === 0 ? IMG.w : Math.round(Math.max(20, IMG.w + gx * dx));
      const h = gy === 0 ? IMG.h : Math.round(Math.max(20, IMG.h + gy * dy));
      const cx = IMG.x + (gx === 0 ? 0 : dx / 2);
      const cy = IMG.y + (gy === 0 ? 0 : dy / 2);
      await waitField(page, 'Width', w);
      expect([await field(page, 'Height'), await field(page, 'X'), await field(page, 'Y')], `handle ${index}`).toEqual([
        String(h), String(Math.round(cx - w / 2)), String(Math.round(cy - h / 2)),
      ]);
      await page.keyboard.press('Control+z');
      await waitField(page, 'Width', IMG.w);
      expect(await field(page, 'Height')).toBe(String(IMG.h));
    }
    // the smallest side is 20
    await drag(page, c, [IMG.x + IMG.w / 2, IMG.y], [-2000 * c.k, 0].map(Math.round) as [number, number]);
    await waitField(page, 'Width', 20);
    await context.close();
  }, 120_000);

  it('rotates by the knob in whole degrees, and hits the turned element', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    const c = await openBuilder(page);
    await page.mouse.click(...at(c, 645, 2000));
    await page.waitForSelector('text=Image Properties');
    const [kx, ky] = at(c, IMG.x, IMG.y - IMG.h / 2 - 60);
    await page.mouse.move(kx, ky);
    await page.mouse.down();
    const [rx, ry] = at(c, IMG.x + 600, IMG.y);
    await page.mouse.move(rx, ry);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('[data-field="Rotation"]')?.textContent === '90');
    // the turned box is hit where the unturned one is not: 600 pixels right of the centre
    await page.mouse.click(...at(c, 60, 200));
    await page.waitForSelector('text=Background Properties');
    await page.mouse.click(...at(c, IMG.x + 600, IMG.y));
    await page.waitForSelector('text=Image Properties');
    await context.close();
  }, 120_000);

  it('snaps below 8 pixels, not at 8, and draws the guides while dragging', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    const c = await openBuilder(page);
    await page.mouse.click(...at(c, 645, 2000));
    await page.waitForSelector('text=Image Properties');
    const canvas = page.locator('[data-testid="editor-canvas"] canvas');
    // arrows: 1 pixel stays on the centre, Shift moves 10 away, then back one by one
    await canvas.press('ArrowRight');
    await waitField(page, 'X', 195);
    await canvas.press('Shift+ArrowRight');
    await waitField(page, 'X', 205);
    await canvas.press('ArrowLeft'); // 9 from the centre
    await waitField(page, 'X', 204);
    await canvas.press('ArrowLeft'); // 8: no snap
    await waitField(page, 'X', 203);
    await canvas.press('ArrowLeft'); // 7: snaps to the centre
    await waitField(page, 'X', 195);
    // a drag held near the centre: the centre line (cyan) and the top margin distance (pink) show
    await drag(page, c, [645, 2000], [1, 2], false);
    const cyan = async () => {
      const [r, g, b] = await pixel(page, 645, 120);
      return r < 100 && g > 150 && b > 150;
    };
    await expect.poll(cyan).toBe(true);
    // the dashed distance from the subtitle's bottom to the image's top
    const d = await pixels(page, 630, 505, 40, 120);
    let pink = false;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 180 && d[i + 1] < 160 && d[i + 2] > 150) pink = true;
    expect(pink).toBe(true);
    await page.mouse.up();
    await expect.poll(cyan).toBe(false);
    await context.close();
  }, 120_000);

  it('keeps at most 50 undo steps, and a new step empties redo', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    await openBuilder(page);
    // a small slide keeps the 111 redraws cheap; the image stays far from the lines it would snap to
    const small = { name: 'Small', width: 300, height: 2000, elements: [
      { id: 'b', type: 'background', props: { fill: '#000000' } },
      { id: 'i', type: 'image', props: { src: '', x: 60, y: 50, width: 40, height: 40 } },
    ] };
    await page.locator('[data-testid="import-input"]').setInputFiles({ name: 's.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(small)) });
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-canvas"] canvas')?.getAttribute('data-design-width') === '300');
    const c = await canvasBox(page);
    const undo = page.getByRole('button', { name: 'Undo (Cmd+Z)' });
    const redo = page.getByRole('button', { name: 'Redo (Cmd+Shift+Z)' });
    expect(await undo.isDisabled()).toBe(true);
    await page.mouse.click(...at(c, 60, 50)); // a press is a step
    await waitField(page, 'Y', 30);
    expect(await undo.isDisabled()).toBe(false);
    const keys = page.keyboard;
    for (let i = 0; i < 51; i++) await keys.press('ArrowDown');
    await waitField(page, 'Y', 30 + 51);
    for (let i = 0; i < 60; i++) await keys.press('Control+z');
    await waitField(page, 'Y', 31);
    expect(await undo.isDisabled()).toBe(true);
    await keys.press('Control+Shift+Z');
    await waitField(page, 'Y', 32);
    await redo.click();
    await waitField(page, 'Y', 33);
    await page.locator('[data-testid="editor-canvas"] canvas').focus();
    await keys.press('ArrowDown');
    await waitField(page, 'Y', 34);
    expect(await redo.isDisabled()).toBe(true);
    await context.close();
  }, 120_000);

  it('aligns and distributes the selection, one undo step per moved element', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    await openBuilder(page);
    const rows = page.locator('[data-layer]');
    // rows top first: image, subtitle, headline, background
    await rows.nth(0).click();
    await rows.nth(1).click({ modifiers: ['Shift'] });
    await page.waitForSelector('text=Align 2 Elements');
    expect(await page.locator('button[title="Distribute horizontal"]').count()).toBe(0);
    await rows.nth(2).click({ modifiers: ['Shift'] });
    await page.waitForSelector('button[title="Distribute horizontal"]');
    await page.locator('button[title="Align left"]').click();
    const slides = await save(page);
    const [, head, sub, img] = slides[0].elements;
    expect([head.props.x - head.props.width / 2, sub.props.x - sub.props.width / 2, img.props.x - img.props.width / 2]).toEqual([95, 95, 95]);
    // three moved elements, three steps: undoing two leaves one still moved
    const canvas = page.locator('[data-testid="editor-canvas"] canvas');
    await canvas.focus();
    await canvas.press('Control+z');
    await canvas.press('Control+z');
    const after = (await save(page))[0].elements;
    expect(after.filter((e: any) => e.type !== 'background' && e.props.x - e.props.width / 2 === 95)).toHaveLength(2);
    await context.close();
  }, 120_000);

  it('shows thin strokes at the shown size: the "i" of the image placeholder stays on screen', async () => {
    // at this size the slide is shown at about a fifth of its pixels
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1280, height: 800 } });
    const c = await openBuilder(page);
    // The first template's placeholder: 54 px sans-serif centred on (645, 1550). The "i" with the
    // blank before it, in design pixels, and a stretch of the empty box above the text.
    const [from, to] = await page.evaluate(() => {
      const g = document.createElement('canvas').getContext('2d')!;
      g.font = '54px sans-serif';
      const left = 645 - g.measureText('Drop image here').width / 2 + g.measureText('Drop').width;
      return [left, left + g.measureText(' i').width];
    });
    // What the screen shows, as the brightest red + green + blue of a page rectangle.
    const brightest = async (x0: number, y0: number, x1: number, y1: number) => {
      const [px, py] = at(c, x0, y0);
      const [qx, qy] = at(c, x1, y1);
      const shot = await page.screenshot({ clip: { x: px, y: py, width: Math.max(1, qx - px), height: Math.max(1, qy - py) } });
      return page.evaluate(async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const g = Object.assign(document.createElement('canvas'), { width: img.width, height: img.height }).getContext('2d')!;
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, img.width, img.height).data;
        let most = 0;
        for (let i = 0; i < d.length; i += 4) most = Math.max(most, d[i] + d[i + 1] + d[i + 2]);
        return most;
      }, `data:image/png;base64,${shot.toString('base64')}`);
    };
    const box = await brightest(from, 1400, to, 1440);
    const letter = await brightest(from, 1530, to, 1570);
    expect(letter - box).toBeGreaterThan(20);
    await context.close();
  }, 120_000);
});
