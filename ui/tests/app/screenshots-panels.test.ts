// The builder's panels: styled runs in the text editor, compressed image uploads, the slide strip.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBuilder, save, waitField } from './screenshots-support';
import { launchChromium, openApp, serveApp, wordTop, type AppServer } from './support';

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

/** Selects characters [s, e) of the rich-text box. */
async function selectChars(page: Page, s: number, e: number) {
  await page.locator('[data-testid="rich-text-box"]').evaluate(
    (box, [s, e]) => {
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      const range = document.createRange();
      let count = 0;
      let started = false;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const len = n.textContent!.length;
        if (!started && s <= count + len) {
          range.setStart(n, s - count);
          started = true;
        }
        if (started && e <= count + len) {
          range.setEnd(n, e - count);
          break;
        }
        count += len;
      }
      (box as HTMLElement).focus();
      const sel = getSelection()!;
      sel.removeAllRanges();
      sel.addRange(range);
    },
    [s, e],
  );
}

async function headline(page: Page) {
  return (await save(page))[0].elements[1].props;
}

async function pngOf(page: Page, w: number, h: number, type = 'image/png'): Promise<Buffer> {
  const b64 = await page.evaluate(
    ([w, h, type]) => {
      const c = document.createElement('canvas');
      c.width = w as number;
      c.height = h as number;
      const ctx = c.getContext('2d')!;
      ctx.fillStyle = '#3366cc';
      ctx.fillRect(0, 0, w as number, h as number);
      return c.toDataURL(type as string).split(',')[1];
    },
    [w, h, type],
  );
  return Buffer.from(b64, 'base64');
}

describe('panels', () => {
  it('styles selected characters as runs, built as spans, and the whole text without a selection', async () => {
    const { page, context, errors } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await page.locator('[data-layer]').nth(2).click(); // "Your headline here"
    await page.waitForSelector('[data-testid="rich-text-box"]');
    const bold = page.locator('[data-testid="properties-panel"] button[title="Bold"]');
    const italic = page.locator('[data-testid="properties-panel"] button[title="Italic"]');
    // bold over 0–10, then italic over 5–15: the runs split and merge
    await selectChars(page, 0, 10);
    await bold.dispatchEvent('mousedown');
    await selectChars(page, 5, 15);
    await italic.dispatchEvent('mousedown');
    let p = await headline(page);
    expect(p.styledRuns).toEqual([
      { start: 0, end: 5, fontWeight: 'normal' },
      { start: 5, end: 15, fontWeight: 'normal', fontStyle: 'italic' },
    ]);
    // typing in front leaves the runs on their offsets; the box shows them as spans once it loses focus
    await page.locator('[data-testid="rich-text-box"]').evaluate((box) => {
      (box as HTMLElement).focus();
      const r = document.createRange();
      r.setStart(box.firstChild!.firstChild!, 0);
      r.collapse(true);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(r);
    });
    await page.keyboard.type('X');
    await page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    p = await headline(page);
    expect(p.content).toBe('XYour headline here');
    expect(p.styledRuns[1]).toEqual({ start: 5, end: 15, fontWeight: 'normal', fontStyle: 'italic' });
    const spans = await page.locator('[data-testid="rich-text-box"] span').evaluateAll((els) =>
      els.map((e) => [e.textContent, (e as HTMLElement).style.fontStyle || 'normal']),
    );
    expect(spans).toEqual([['XYour', 'normal'], [' headline ', 'italic'], ['here', 'normal']]);
    // B without a selection sets the element's weight and removes every run
    await page.evaluate(() => getSelection()!.removeAllRanges());
    await bold.dispatchEvent('mousedown');
    p = await headline(page);
    expect([p.fontWeight, p.styledRuns]).toEqual(['normal', []]);
    // markup typed as text stays text
    await page.locator('[data-testid="rich-text-box"]').evaluate((box) => {
      box.textContent = '<b>x</b>';
      box.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    expect((await headline(page)).content).toBe('<b>x</b>');
    expect(await page.locator('[data-testid="rich-text-box"] b').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('stores a line break typed with Enter or Shift+Enter as "\\n", and styles runs after it at their offsets', async () => {
    const { page, context, errors } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await page.locator('[data-layer]').nth(2).click(); // "Your headline here"
    const box = page.locator('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
    // text typed as it is, and keys pressed by name
    const typed = (text: string) => ({ text });
    const back9 = Array<string>(9).fill('ArrowLeft');
    const cases: Array<[string, Array<string | { text: string }>]> = [
      ['Enter while typing', [typed('Budget smarter'), 'Enter', typed('Save more')]],
      ['Shift+Enter while typing', [typed('Budget smarter'), 'Shift+Enter', typed('Save more')]],
      ['Enter between the words', [typed('Budget smarterSave more'), ...back9, 'Enter']],
      ['Shift+Enter between the words', [typed('Budget smarterSave more'), ...back9, 'Shift+Enter']],
      ['Enter over a selection', [typed('Budget smarter, Save more'), ...back9, 'Shift+ArrowLeft', 'Shift+ArrowLeft', 'Enter']],
    ];
    for (const [name, keys] of cases) {
      await box.click();
      await page.keyboard.press('ControlOrMeta+A');
      await page.keyboard.press('Backspace');
      for (const k of keys) await (typeof k === 'string' ? page.keyboard.press(k) : page.keyboard.type(k.text));
      // nothing in the box that a read of its text drops
      expect(await box.evaluate((b) => [b.textContent, b.querySelectorAll('div, p, br:not([data-last-line])').length]), name).toEqual([
        'Budget smarter\nSave more',
        0,
      ]);
      expect((await headline(page)).content, name).toBe('Budget smarter\nSave more');
    }
    // a run after the break counts it as one character
    await selectChars(page, 15, 19);
    await page.locator('[data-testid="properties-panel"] button[title="Bold"]').dispatchEvent('mousedown');
    expect((await headline(page)).styledRuns).toEqual([{ start: 15, end: 19, fontWeight: 'normal' }]);
    // loaded back into the box: the runs' pieces, and the words after the break on a line of their own
    await page.locator('[data-layer]').nth(1).click();
    await page.locator('[data-layer]').nth(2).click();
    const shown = {
      spans: await box.evaluate((b) => [...b.querySelectorAll('span')].map((e) => [e.textContent, (e as HTMLElement).style.fontWeight])),
      below: (await wordTop(box, 'more')) > (await wordTop(box, 'smarter')),
    };
    expect(shown).toEqual({ spans: [['Budget smarter\n', 'bold'], ['Save', 'normal'], [' more', 'bold']], below: true });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('re-encodes uploads as JPEG within 2048 × 2732', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await page.locator('[data-layer]').first().click(); // the image
    const upload = page.locator('[data-testid="image-upload"]');
    for (const [w, h, want] of [
      [4000, 3000, [2048, 1536]],
      [1000, 4000, [683, 2732]],
      [500, 500, [500, 500]],
    ] as const) {
      await upload.setInputFiles({ name: 'p.png', mimeType: 'image/png', buffer: await pngOf(page, w, h) });
      // the saved picture, once it has the wanted size
      let pic = '';
      await expect
        .poll(async () => {
          pic = (await save(page))[0].elements.find((e: any) => e.type === 'image').props.src as string;
          if (!pic) return null;
          return page.evaluate(async (pic) => {
            const img = new Image();
            img.src = pic;
            await img.decode();
            return [img.naturalWidth, img.naturalHeight];
          }, pic);
        }, { timeout: 30_000 })
        .toEqual(want);
      const slides = { pic };
      expect(slides.pic.startsWith('data:image/jpeg;base64,')).toBe(true);
    }
    expect(await page.locator('[data-layer]').first().textContent()).toContain('Image');
    expect(await page.getByText('Change image...').count()).toBe(1);
    await context.close();
  });

  it('keeps a number field as typed until it reads as a number; one left without a number counts 0', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await page.locator('[data-layer]').first().click(); // the image: 900 × 1900, top-left (195, 600)
    await page.waitForSelector('text=Image Properties');
    const input = (label: string) => page.locator(`[data-testid="properties-panel"] input[aria-label="${label}"]`);
    const type = async (label: string, keys: string) => {
      await input(label).click();
      await page.keyboard.press('ControlOrMeta+A');
      await input(label).pressSequentially(keys);
    };
    await type('X', '-50');
    expect(await input('X').inputValue()).toBe('-50');
    await type('Width', '-');
    expect(await input('Width').inputValue()).toBe('-');
    await page.keyboard.press('Tab');
    await waitField(page, 'Width', 0);
    await type('Y', '-12');
    const image = (await save(page))[0].elements.find((e: any) => e.type === 'image').props;
    expect([image.x, image.width, image.y]).toEqual([-50 + 450, 0, -12 + 950]);
    expect(await input('Y').inputValue()).toBe('-12');
    await context.close();
  });

  it('adds, duplicates, reorders, folds and deletes slides', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    const strip = page.locator('[data-testid="slide-strip"]');
    expect(await strip.getByRole('button', { name: 'Delete', exact: true }).count()).toBe(0); // a single slide
    await page.getByRole('button', { name: 'Add slide' }).click();
    await page.waitForSelector('[data-slide-tile="1"]');
    await page.getByRole('button', { name: 'Duplicate slide' }).click();
    await page.waitForSelector('[data-slide-tile="2"]');
    expect((await save(page)).map((s) => s.name)).toEqual(['Minimal Dark', 'Slide 2', 'Slide 2 (copy)']);
    // the copy is current and last: move it left twice
    await page.getByTitle('Move left').click();
    await page.getByTitle('Move left').click();
    expect((await save(page)).map((s) => s.name)).toEqual(['Slide 2 (copy)', 'Minimal Dark', 'Slide 2']);
    expect(await page.getByTitle('Move left').count()).toBe(0);
    // folded: "Slide 1/3", ◀ keeps the first, ▶ moves on
    await page.locator('[data-testid="strip-toggle"]').click();
    await page.getByText('Slide 1/3').waitFor();
    await page.getByRole('button', { name: '◀' }).click({ force: true });
    await page.getByText('Slide 1/3').waitFor();
    await page.getByRole('button', { name: '▶' }).click();
    await page.getByText('Slide 2/3').waitFor();
    await page.locator('[data-testid="strip-toggle"]').click();
    // delete asks inline
    await strip.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByRole('button', { name: 'No', exact: true }).click();
    expect(await page.locator('[data-slide-tile]').count()).toBe(3);
    await strip.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByRole('button', { name: 'Yes', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-slide-tile]').length === 2);
    expect((await save(page)).map((s) => s.name)).toEqual(['Slide 2 (copy)', 'Slide 2']);
    await context.close();
  });

  it('edits a colour stack with the percents kept near 100', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', VIEW);
    await openBuilder(page);
    await page.locator('[data-layer]').last().click(); // background
    await page.getByRole('button', { name: '+ Add color stack' }).click();
    await page.waitForSelector('[data-testid="colour-stack"]');
    await page.getByRole('button', { name: '+ Add', exact: true }).click();
    let bg = (await save(page))[0].elements[0].props;
    expect(bg.fillStack.segments.map((s: any) => s.percent)).toEqual([34, 34, 33]);
    await page.locator('[data-segment="0"] input[aria-label="Percent"]').fill('150');
    bg = (await save(page))[0].elements[0].props;
    expect(bg.fillStack.segments[0].percent).toBe(99);
    await page.getByRole('button', { name: 'Clear' }).click();
    bg = (await save(page))[0].elements[0].props;
    expect(bg.fillStack).toBeNull();
    await context.close();
  });
});
