// The builder page: saving and autosaving, loading, the AI template, JSON import and export, PNG
// export at every size, the text editor's styled runs, image uploads and the slide strip.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { at, openBuilder, save, savedSlides, toastText } from './screenshots-support';
import { fake, launchChromium, openApp, pauseClock, serveApp, type AppServer } from './support';

let browser: Browser;
let server: AppServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchChromium(), serveApp()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const VIEW = { viewport: { width: 1400, height: 1000 } };

function tiny(name: string, fill: string) {
  return {
    name, width: 300, height: 600,
    elements: [
      { id: 'b', type: 'background', props: { fill } },
      { id: 't', type: 'text', props: { content: 'Hi', x: 150, y: 100, width: 200, height: 60, fontSize: 40 } },
    ],
  };
}

async function importFile(page: Page, data: unknown) {
  await page.locator('[data-testid="import-input"]').setInputFiles({
    name: 'p.json', mimeType: 'application/json', buffer: Buffer.from(typeof data === 'string' ? data : JSON.stringify(data)),
  });
}

describe('builder page', () => {
  it('saves a new project, takes its id into the address, then autosaves slide changes only', async () => {
    const { page, context, errors } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await page.waitForTimeout(0);
    expect(await fake(page, (f) => f.callsOf('cmd_save_screenshot_project').length)).toBe(0);
    const slides = await save(page);
    await toastText(page, 'Saved.');
    expect(new URL(page.url()).pathname).toBe('/screenshot-builder/1');
    expect(slides.map((s) => s.name)).toEqual(['Minimal Dark']);
    const sent = (await fake(page, (f) => f.callsOf('cmd_save_screenshot_project')))[0] as any;
    expect(sent.project).toMatchObject({ id: 0, name: 'Untitled', image_assets: '{}', created_at: '', updated_at: '' });
    expect(sent.project.thumbnail.startsWith('data:image/png;base64,')).toBe(true);
    // a rename alone does not save; a slide change does, 2 seconds later, under the new id
    await page.getByRole('textbox', { name: 'Project name' }).fill('Renamed');
    await page.getByRole('button', { name: 'Add slide' }).click();
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_save_screenshot_project').length === 2, null, { timeout: 30_000 });
    const auto = (await fake(page, (f) => f.callsOf('cmd_save_screenshot_project')))[1] as any;
    expect(auto.project).toMatchObject({ id: 1, name: 'Renamed' });
    expect(JSON.parse(auto.project.slides_json).map((s: any) => s.name)).toEqual(['Minimal Dark', 'Slide 2']);
    expect(errors).toEqual([]);
    await context.close();
  }, 120_000);

  it('a save takes the place of an autosave still waiting', async () => {
    const { page, context, errors } = await openApp(browser, server, '/screenshot-builder', { ...VIEW, clock: true });
    await pauseClock(page);
    await openBuilder(page);
    const saves = () => fake(page, (f) => f.callsOf('cmd_save_screenshot_project').length);
    // a slide change sets an autosave going; saving by hand before it fires takes its place
    await page.getByRole('button', { name: 'Add slide' }).click();
    await save(page);
    await page.clock.runFor(5000);
    expect(await saves()).toBe(1);
    await page.getByRole('textbox', { name: 'Project name' }).fill('Renamed');
    await page.getByRole('button', { name: 'Add slide' }).click();
    await page.clock.runFor(1999);
    expect(await saves()).toBe(1);
    await page.clock.runFor(2);
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_save_screenshot_project').length === 2);
    const auto = (await fake(page, (f) => f.callsOf('cmd_save_screenshot_project')))[1] as any;
    expect(auto.project).toMatchObject({ id: 1, name: 'Renamed' });
    expect(JSON.parse(auto.project.slides_json)).toHaveLength(3);
    expect(errors).toEqual([]);
    await context.close();
  }, 120_000);

  it('opens a stored project, saves it once after opening, starts an empty one from the first template, and clears undo on load', async () => {
    const seed = {
      screenshotProjects: [
        { id: 4, name: 'Stored', slides_json: JSON.stringify([tiny('One', '#ff0000'), tiny('Two', '#00ff00')]) },
        { id: 5, name: 'Empty', slides_json: '[]' },
      ],
    };
    const { page, context } = await openApp(browser, server, '/screenshot-builder/4', { ...VIEW, seed });
    await openBuilder(page);
    await page.waitForSelector('[data-slide-tile="1"]');
    expect(await page.locator('[data-testid="project-id"]').textContent()).toBe('#4');
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_save_screenshot_project').length === 1, null, { timeout: 30_000 });
    // an undo step here, then another project: the history does not come along
    await page.locator('[data-layer]').first().click();
    await page.getByRole('button', { name: 'Move up' }).first().click();
    expect(await page.getByRole('button', { name: 'Undo (Cmd+Z)' }).isDisabled()).toBe(false);
    await page.evaluate(() => {
      history.pushState(null, '', '/screenshot-builder/5');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForFunction(() => document.querySelector('[data-testid="project-id"]')?.textContent === '#5');
    await page.waitForFunction(() => document.querySelectorAll('[data-layer]').length === 4);
    expect(await page.getByRole('button', { name: 'Undo (Cmd+Z)' }).isDisabled()).toBe(true);
    await context.close();
    // a failed load shows the error and the first template, unsaved
    const other = await openApp(browser, server, '/screenshot-builder/99', VIEW);
    await toastText(other.page, 'Failed to load project: Query returned no rows');
    expect(await other.page.locator('[data-testid="project-id"]').textContent()).toBe('#0');
    await other.context.close();
  }, 120_000);

  it('applies an AI template with a background first and only known elements, and refuses without a prompt or provider', async () => {
    const reply = JSON.stringify({
      name: 'Neon', width: 1290, height: 2796,
      elements: [
        { id: 'el_1', type: 'text', props: { content: 'AI words', x: 645, y: 300, width: 1000, height: 100 } },
        { id: 'el_2', type: 'shape', props: { x: 1 } },
        { id: 'el_3', type: 'image', props: { src: 'https://example.com/a.png', x: 645, y: 1500, width: 900, height: 1900 } },
      ],
    });
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { ...VIEW, seed: { screenshotTemplate: reply } });
    await openBuilder(page);
    await page.getByText('Template', { exact: true }).click();
    const input = page.getByPlaceholder("Describe a template... e.g. 'Dark gradient with headline'");
    await page.getByRole('button', { name: 'Generate' }).click();
    await toastText(page, 'Enter a description.');
    await input.fill('neon city');
    await input.press('Enter');
    await toastText(page, 'Generated "Neon".');
    expect(await page.locator('[data-testid="template-chooser"]').count()).toBe(0);
    const call = (await fake(page, (f) => f.callsOf('cmd_generate_screenshot_template')))[0] as any;
    expect(call).toEqual({ prompt: 'neon city', aiConfig: { api_base_url: 'http://localhost:11434/v1', api_key: null, model_name: 'llama3' } });
    const [slide] = await save(page);
    expect(slide.elements.map((e: any) => e.type)).toEqual(['background', 'text', 'image']);
    expect(slide.elements[0].props.fill).toBe('#0a0a0a');
    expect(slide.elements[2].props.src).toBe(''); // not a data: URL
    await context.close();

    const none = await openApp(browser, server, '/screenshot-builder', { ...VIEW, seed: { kv: { 'settings.json': { apiBaseUrl: '' } } } });
    await openBuilder(none.page);
    await none.page.getByText('Template', { exact: true }).click();
    await none.page.getByPlaceholder("Describe a template... e.g. 'Dark gradient with headline'").fill('x');
    await none.page.getByRole('button', { name: 'Generate' }).click();
    await toastText(none.page, 'Configure AI provider in Settings first.');
    expect(await fake(none.page, (f) => f.callsOf('cmd_generate_screenshot_template').length)).toBe(0);
    await none.context.close();
  }, 120_000);

  it('imports slide lists and single slides, refuses bad files, and exports the slides as JSON', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await importFile(page, { slides: [tiny('A', '#111111'), tiny('B', '#222222'), tiny('C', '#333333')] });
    await toastText(page, 'Loaded 3 slides.');
    await page.waitForSelector('[data-slide-tile="2"]');
    // a single slide replaces the current one only; a web picture in it is dropped
    const single = tiny('Solo', '#444444');
    (single.elements as any[]).push({ id: 'i', type: 'image', props: { src: 'http://x/y.png', x: 1, y: 1, width: 10, height: 10 } });
    await page.locator('[data-slide-tile="1"] button').first().click();
    await importFile(page, single);
    await toastText(page, 'Loaded "Solo".');
    const slides = await save(page);
    expect(slides.map((s) => s.name)).toEqual(['A', 'Solo', 'C']);
    expect(slides[1].elements[2].props.src).toBe('');
    await importFile(page, { name: 'NoSize', elements: [] });
    await toastText(page, 'Invalid file: Error: Invalid');
    await importFile(page, '{not json');
    await toastText(page, 'Invalid file: SyntaxError');
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'JSON', exact: true }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('screenshots.json');
    const text = await (await file.createReadStream()).toArray();
    const parsed = JSON.parse(Buffer.concat(text).toString());
    expect(parsed.slides.map((s: any) => s.name)).toEqual(['A', 'Solo', 'C']);
    expect(Buffer.concat(text).toString()).toContain('\n  "slides": [');
    await toastText(page, 'Project exported.');
    // an empty list of slides
    await importFile(page, { slides: [] });
    await toastText(page, 'Loaded 0 slides.');
    await context.close();
  }, 120_000);

  it('exports every size as PNG files of that pixel size, in slide and size order', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await importFile(page, { slides: [tiny('A', '#ff0000')] });
    await toastText(page, 'Loaded 1 slides.');
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const dialog = page.locator('[data-testid="export-dialog"]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-testid="export-summary"]').textContent()).toBe('Preview (1 slide · iPhones 6.5" (1284x2778))');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="export-preview"]').length === 1);
    // all sizes
    await dialog.getByRole('button', { name: 'Screen Size' }).click();
    await page.getByRole('option', { name: 'All sizes' }).click();
    expect(await dialog.locator('[data-testid="export-summary"]').textContent()).toBe('Preview (1 slide · 8 sizes)');
    const files: Array<{ name: string; data: Buffer }> = [];
    page.on('download', async (d) => {
      const chunks = await (await d.createReadStream()).toArray();
      files.push({ name: d.suggestedFilename(), data: Buffer.concat(chunks) });
    });
    await dialog.getByRole('button', { name: 'Export 8 Images' }).click();
    await expect.poll(() => files.length, { timeout: 60_000 }).toBe(8);
    await dialog.waitFor({ state: 'detached', timeout: 60_000 });
    const sizes = [[1242, 2208], [1170, 2532], [1206, 2622], [1284, 2778], [1320, 2868], [2048, 2732], [2064, 2752], [2160, 3840]];
    expect(files.map((f) => f.name)).toEqual(sizes.map(([w, h]) => `slide-1-${w}x${h}.png`));
    for (const f of files) {
      const [, , w, h] = /slide-(\d)-(\d+)x(\d+)/.exec(f.name)!;
      // the PNG header's width and height
      expect([f.data.readUInt32BE(16), f.data.readUInt32BE(20)]).toEqual([Number(w), Number(h)]);
    }
    for (const f of [files[0], files[7]]) {
      const rgb = await page.evaluate(async (b64) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = 4;
        c.height = 4;
        const ctx = c.getContext('2d')!;
        ctx.drawImage(img, 0, 0, 4, 4, 0, 0, 4, 4);
        return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      }, f.data.toString('base64'));
      expect(rgb, f.name).toEqual([255, 0, 0]);
    }
    // one size, two slides: plain names
    await importFile(page, { slides: [tiny('A', '#ff0000'), tiny('B', '#0000ff')] });
    await toastText(page, 'Loaded 2 slides.');
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await dialog.getByRole('button', { name: 'Screen Size' }).click();
    await page.getByRole('option', { name: 'Android (16:9) (2160x3840)' }).click();
    files.length = 0;
    await dialog.getByRole('button', { name: 'Export 2 Images' }).click();
    await expect.poll(() => files.length, { timeout: 60_000 }).toBe(2);
    expect(files.map((f) => f.name).sort()).toEqual(['slide-1.png', 'slide-2.png']);
    expect([files[0].data.readUInt32BE(16), files[0].data.readUInt32BE(20)]).toEqual([2160, 3840]);
    await context.close();
  }, 240_000);
});
