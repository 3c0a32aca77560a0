// The builder's text box as people edit in it: pastes from other programs, undo and redo of
// every change, the style of what is typed after a break.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openBuilder, savedSlides } from './screenshots-support';
import { appHarness, fake, openApp, wordTop } from './support';

const app = appHarness();
const VIEW = { viewport: { width: 1400, height: 1000 } };
const BOX = '[data-testid="properties-panel"] [data-testid="rich-text-box"]';

/** The builder with a new text element ("New Text") selected; its box and its stored props. */
async function newText(page: Page) {
  await openBuilder(page);
  await page.locator('[data-testid="layers-panel"] button', { hasText: 'Text' }).first().click();
  const box = page.locator(BOX);
  await box.waitFor();
  // Saved with a click from the page: the box keeps the focus, and with it the browser's history.
  const stored = async () => {
    const before = await fake(page, (f) => f.callsOf('cmd_save_screenshot_project').length);
    await page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Save')!.click());
    await page.waitForFunction((n) => (window as any).__ostrelFake.callsOf('cmd_save_screenshot_project').length > n, before);
    return (await savedSlides(page))[0].elements.at(-1).props;
  };
  return { box, stored };
}

/** What the box shows: its text, less a last "\n" that draws no line (no <br> after it). */
function shown(box: Locator): Promise<string> {
  return box.evaluate((b) => {
    const text = b.textContent ?? '';
    if (!text.endsWith('\n')) return text;
    let br = false;
    const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      if (n.nodeType === Node.TEXT_NODE) {
        if ((n as Text).length) br = false;
      } else if (n.nodeName === 'BR') br = true;
    }
    return br ? text : text.slice(0, -1);
  });
}

/** The lines the box draws, read from where each character is placed. */
function drawnLines(box: Locator): Promise<string[]> {
  return box.evaluate((b) => {
    const lines: Array<{ top: number; text: string }> = [];
    const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const t = n as Text;
      for (let i = 0; i < t.length; i++) {
        if (t.data[i] === '\n') continue;
        const r = document.createRange();
        r.setStart(t, i);
        r.setEnd(t, i + 1);
        const top = Math.round(r.getBoundingClientRect().top);
        const line = lines.find((l) => Math.abs(l.top - top) < 3);
        if (line) line.text += t.data[i];
        else lines.push({ top, text: t.data[i] });
      }
    }
    return lines.sort((a, b) => a.top - b.top).map((l) => l.text);
  });
}

/** Elements in the box that are neither the spans of its runs nor the mark that keeps a last empty line. */
function strangers(box: Locator): Promise<string[]> {
  return box.evaluate((b) => [...b.querySelectorAll('*')].filter((e) => e.tagName !== 'SPAN' && !e.matches('br[data-last-line]')).map((e) => e.outerHTML));
}

/** Puts html (and plain text when given) on the clipboard, as a program's Copy does. */
async function offer(page: Page, html: string, plain?: string) {
  await page.evaluate(
    async ([html, plain]) => {
      const items: Record<string, Blob> = { 'text/html': new Blob([html!], { type: 'text/html' }) };
      if (plain !== null) items['text/plain'] = new Blob([plain!], { type: 'text/plain' });
      await navigator.clipboard.write([new ClipboardItem(items)]);
    },
    [html, plain ?? null],
  );
}

/** Empties the focused box, as a user does. */
async function clear(page: Page, box: Locator) {
  await box.click();
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.press('Backspace');
}

/** Focuses the box and selects its characters from s to e. */
function selectIn(box: Locator, s: number, e: number): Promise<void> {
  return box.evaluate(
    (b, [s, e]) => {
      const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
      const r = document.createRange();
      r.selectNodeContents(b); // an empty box: its start
      r.collapse(true);
      let count = 0;
      let started = false;
      for (let n = w.nextNode(); n; n = w.nextNode()) {
        const len = (n as Text).length;
        if (!started && s <= count + len) {
          r.setStart(n, s - count);
          started = true;
        }
        if (started && e <= count + len) {
          r.setEnd(n, e - count);
          break;
        }
        count += len;
      }
      (b as HTMLElement).focus();
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(r);
    },
    [s, e],
  );
}

/** How many lines tall the box's text makes it, the least height of its frame aside. */
function boxLines(box: Locator): Promise<number> {
  return box.evaluate((b) => {
    const el = b as HTMLElement;
    const [least, flex] = [el.style.minHeight, el.style.flex];
    Object.assign(el.style, { minHeight: '0', flex: 'none' });
    const style = getComputedStyle(el);
    const inner = el.getBoundingClientRect().height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    Object.assign(el.style, { minHeight: least, flex });
    return Math.round(inner / parseFloat(style.lineHeight));
  });
}

describe('pasting into the text box', () => {
  // What three kinds of copied text store, copied in a page by the browser's own Copy (html and
  // its plain text), and with only their html on the clipboard.
  const table: Array<[string, string, string]> = [
    // html, stored from the copy, stored from the html alone
    ['Hello <b>bold</b><br>world', 'Hello bold\nworld', 'Hello bold\nworld'],
    ['<p>First paragraph</p><p>Second paragraph</p>', 'First paragraph\n\nSecond paragraph', 'First paragraph\nSecond paragraph'],
    ['<div>Line A</div><div>Line B</div>', 'Line A\nLine B', 'Line A\nLine B'],
  ];

  it('stores the lines of copied text, shows them as stored, and draws no markup', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    const { box, stored } = await newText(page);
    const source = await context.newPage();
    for (const [html, copied, fromHtml] of table) {
      await source.setContent(`<div id="copy">${html}</div>`);
      await source.evaluate(() => getSelection()!.selectAllChildren(document.getElementById('copy')!));
      await source.keyboard.press('ControlOrMeta+C');
      const types = await page.evaluate(async () => (await navigator.clipboard.read())[0].types);
      expect(types).toEqual(expect.arrayContaining(['text/html', 'text/plain']));
      for (const [how, want] of [
        ['copied', copied],
        ['html alone', fromHtml],
      ] as const) {
        if (how === 'html alone') await offer(page, html);
        await page.bringToFront();
        await clear(page, box);
        await page.keyboard.press('ControlOrMeta+V');
        const row = `${html} (${how})`;
        await expect.poll(() => shown(box), { message: row }).toBe(want);
        expect(await strangers(box), row).toEqual([]);
        expect(await drawnLines(box), row).toEqual(want.split('\n').filter((l) => l));
        expect((await stored()).content, row).toBe(want);
      }
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reads nested blocks, lists, preformatted text and odd characters from html as they are shown', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    const { box, stored } = await newText(page);
    const cases: Array<[string, string | undefined, string]> = [
      ['<div><div>One</div><div><p>Two</p></div></div><div>Three</div>', undefined, 'One\nTwo\nThree'],
      ['<ul><li>Save <i>more</i></li><li>Spend <b>less</b></li></ul><ol><li>First</li></ol>', undefined, 'Save more\nSpend less\nFirst'],
      ['<div>Line A</div><div><br></div><div>Line C</div>', undefined, 'Line A\n\nLine C'],
      ['<p>\n  Spaced\n   out   words\n</p>\n<p>next</p>', undefined, 'Spaced out words\nnext'],
      ['<pre>keep   these\n  spaces</pre>', undefined, 'keep   these\n  spaces'],
      ['<style>p{color:red}</style><script>x()</script><p>seen</p><p style="display:none">hidden</p>', undefined, 'seen'],
      ['a&nbsp;b&shy;c<span>\u200b</span>d\ufeff', undefined, 'a\u00a0b\u00adcd'],
      // plain text wins when there is one; its CR and CRLF are breaks, its invisible characters go
      ['<b>ignored</b>', 'one\r\ntwo\rthree\u200b\u2028four', 'one\ntwo\nthree\nfour'],
      ['<p>🚀 Launch</p><p>𝐁𝐨𝐥𝐝 👩‍👩‍👧 日本語</p>', undefined, '🚀 Launch\n𝐁𝐨𝐥𝐝 👩‍👩‍👧 日本語'],
    ];
    for (const [html, plain, want] of cases) {
      await offer(page, html, plain);
      await clear(page, box);
      await page.keyboard.press('ControlOrMeta+V');
      await expect.poll(() => shown(box), { message: html }).toBe(want);
      expect(await strangers(box), html).toEqual([]);
      expect((await stored()).content, html).toBe(want);
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('puts a paste in place of a selection across runs as one step of undo, runs staying on their offsets', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    const { box, stored } = await newText(page);
    await clear(page, box);
    await page.keyboard.type('Budget smarter today');
    // bold over "smarter", italic over "today"
    const select = (s: number, e: number) => selectIn(box, s, e);
    await select(7, 14);
    await page.locator('[data-testid="properties-panel"] button[title="Bold"]').dispatchEvent('mousedown');
    await select(15, 20);
    await page.locator('[data-testid="properties-panel"] button[title="Italic"]').dispatchEvent('mousedown');
    const runs = (await stored()).styledRuns;
    expect(runs.map((r: any) => [r.start, r.end])).toEqual([
      [7, 14],
      [15, 20],
    ]);
    // the runs' spans, focused again; "smarter tod" replaced by two lines
    await page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    await select(7, 18);
    await offer(page, '<p>wiser</p><p>to</p>', 'wiser\nto');
    await page.keyboard.press('ControlOrMeta+V');
    await expect.poll(() => shown(box)).toBe('Budget wiser\ntoay');
    expect(await strangers(box)).toEqual([]);
    let p = await stored();
    expect(p.content).toBe('Budget wiser\ntoay');
    expect(p.styledRuns).toEqual(runs);
    // one undo brings back the text as it was, one redo the paste
    await page.keyboard.press('ControlOrMeta+Z');
    await expect.poll(() => shown(box)).toBe('Budget smarter today');
    expect((await stored()).content).toBe('Budget smarter today');
    await page.keyboard.press('ControlOrMeta+Shift+Z');
    await expect.poll(() => shown(box)).toBe('Budget wiser\ntoay');
    // shown again from what is stored: the runs' pieces, on their offsets
    await page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    const pieces = await box.evaluate((b) => [...b.querySelectorAll('span')].map((s) => [s.textContent, s.style.fontWeight, s.style.fontStyle]));
    expect(pieces).toEqual([
      ['Budget ', 'bold', 'normal'],
      ['wiser\nt', 'normal', 'normal'],
      ['o', 'bold', 'normal'],
      ['ay', 'bold', 'italic'],
    ]);
    p = await stored();
    expect(p.styledRuns).toEqual(runs);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('puts plain text in as its characters, markup-looking text too, the box as many lines tall as the text it stores', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    const dialogs: string[] = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    const { box, stored } = await newText(page);
    // (lines short enough not to wrap in the box)
    const markup = '<img src=x onerror=alert(1)>\n<script>alert(2)</script>\n<b>b</b> 1 < 2 && 3 > 2 &amp;';
    // typed before, selection, pasted plain text, stored
    const cases: Array<[string, [number, number], string, string]> = [
      ['Hello world', [6, 6], 'foo\n', 'Hello foo\nworld'],
      ['Hello world', [0, 0], 'foo\n', 'foo\nHello world'],
      ['Hello world', [0, 5], 'a\nb\n', 'a\nb\n world'],
      ['Hello world', [11, 11], 'foo\n', 'Hello worldfoo\n'],
      ['Hello world', [6, 11], 'there\n', 'Hello there\n'],
      ['Hello\n', [6, 6], 'foo\n', 'Hello\nfoo\n'],
      ['Hello\n', [5, 5], 'foo\n', 'Hellofoo\n\n'],
      ['Hello world', [6, 6], `\n${markup}\n`, `Hello \n${markup}\nworld`],
      ['Hello world', [11, 11], `\n${markup}`, `Hello world\n${markup}`],
      ['', [0, 0], `${markup}\n`, `${markup}\n`],
    ];
    const away = () => page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    // into the text as typed, and as shown again from what is stored
    // (a break typed at the end is followed by the browser's own mark of the empty line, which its
    // paste keeps or drops as it pleases: such texts are pasted into as shown again only)
    const modes = (before: string) => (before.endsWith('\n') ? [true] : [false, true]);
    for (const [[before, [s, e], text, want], again] of cases.flatMap((c) => modes(c[0]).map((a) => [c, a] as const))) {
      const row = `${JSON.stringify(before)}${again ? ' shown again' : ''} [${s}, ${e}] + ${JSON.stringify(text)}`;
      await clear(page, box);
      for (const [i, line] of before.split('\n').entries()) {
        if (i > 0) await page.keyboard.press('Enter');
        if (line) await page.keyboard.type(line);
      }
      if (again) await away();
      expect(await shown(box), row).toBe(before);
      await selectIn(box, s, e);
      await offer(page, '<p>unused</p>', text);
      await page.keyboard.press('ControlOrMeta+V');
      await expect.poll(() => shown(box), { message: row }).toBe(want);
      // at once, with the focus still in the box: its lines are the stored text's
      expect(await box.evaluate((b) => b === document.activeElement), row).toBe(true);
      expect(await boxLines(box), row).toBe(want.split('\n').length);
      expect(await strangers(box), row).toEqual([]);
      expect((await stored()).content, row).toBe(want);
      // shown again from what is stored, once the box has lost the focus: as tall as before
      await away();
      expect(await box.evaluate((b) => b === document.activeElement), row).toBe(false);
      expect(await boxLines(box), row).toBe(want.split('\n').length);
      expect(await shown(box), row).toBe(want);
    }
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  }, 240_000);

  it('takes a very long paste whole, in one change', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    const { box, stored } = await newText(page);
    const line = 'Budget smarter, save more 💰 every day.'; // 39 UTF-16 units
    const long = Array.from({ length: 2500 }, (_, i) => `${i} ${line}`).join('\n').slice(0, 100_000);
    await offer(page, '<p>unused</p>', long);
    await clear(page, box);
    await page.keyboard.press('ControlOrMeta+V');
    await expect.poll(() => box.evaluate((b) => (b.textContent ?? '').length), { timeout: 60_000 }).toBeGreaterThanOrEqual(long.length);
    expect(await shown(box)).toBe(long);
    expect((await stored()).content).toBe(long);
    await page.keyboard.press('ControlOrMeta+Z');
    await expect.poll(() => shown(box)).toBe('');
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('undo in the text box', () => {
  /** Undoes (or redoes) until nothing changes; the states passed through. */
  async function walk(page: Page, box: Locator, step: () => Promise<unknown>) {
    const states: string[] = [];
    for (let i = 0; i < 100; i++) {
      const before = await box.evaluate((b) => b.innerHTML);
      await step();
      if ((await box.evaluate((b) => b.innerHTML)) === before) break;
      states.push(await shown(box));
    }
    return states;
  }

  it('steps back through states the box really had, each stored as shown, by the keys and by the browser command alike', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    const { box, stored } = await newText(page);
    // every state the box goes through, as it is seen after each key
    const had: string[] = [await shown(box)];
    const note = async () => had.push(await shown(box));
    await box.click();
    await page.keyboard.press('ControlOrMeta+A');
    for (const ch of 'Budget smarter') {
      await page.keyboard.type(ch);
      await note();
    }
    await page.keyboard.press('Enter');
    await note();
    for (const ch of 'Save more') {
      await page.keyboard.type(ch);
      await note();
    }
    // a paste, a deletion and another typed break
    await offer(page, '<p>x</p>', 'Now\nor never');
    await page.keyboard.press('ControlOrMeta+V');
    await note();
    await page.keyboard.press('Backspace');
    await note();
    await page.keyboard.press('Shift+Enter');
    await note();
    const last = had.at(-1)!;
    expect(last).toBe('Budget smarter\nSave moreNow\nor neve\n');
    expect((await stored()).content).toBe(last);
    await box.click();

    const undoKeys = () => page.keyboard.press('ControlOrMeta+Z');
    const redoKeys = () => page.keyboard.press('ControlOrMeta+Shift+Z');
    const undoCommand = () => page.evaluate(() => document.execCommand('undo'));
    const redoCommand = () => page.evaluate(() => document.execCommand('redo'));
    for (const [how, undo, redo] of [
      ['keys', undoKeys, redoKeys],
      ['command', undoCommand, redoCommand],
    ] as const) {
      const back = await walk(page, box, undo);
      // states the box had, latest first, back to the text before the first key
      const order = back.map((s) => had.lastIndexOf(s));
      expect(order.every((i) => i >= 0), `${how}: ${JSON.stringify(back)}`).toBe(true);
      expect([...order].sort((a, b) => b - a), how).toEqual(order);
      expect(back.at(-1), how).toBe('New Text');
      expect(back.length, how).toBeGreaterThanOrEqual(4); // typing, paste, deletion, break at least
      expect((await stored()).content, how).toBe('New Text');
      const forth = await walk(page, box, redo);
      expect(forth, how).toEqual([...back].reverse().slice(1).concat(last));
      expect((await stored()).content, how).toBe(last);
      expect(await strangers(box), how).toEqual([]);
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('undoes the typed line of the report into texts the box had, and a break typed after a word without the word', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    const { box, stored } = await newText(page);
    await box.click();
    await page.keyboard.press('ControlOrMeta+A');
    const had = ['New Text'];
    for (const key of [...'Budget smarter', 'Enter', ...'Save more']) {
      await (key.length > 1 ? page.keyboard.press(key) : page.keyboard.type(key));
      had.push(await shown(box));
    }
    for (const n of [1, 2]) {
      await page.keyboard.press('ControlOrMeta+Z');
      const now = await shown(box);
      expect(had, `undo ${n}: ${JSON.stringify(now)}`).toContain(now);
      expect((await stored()).content, `undo ${n}`).toBe(now);
      expect(await strangers(box)).toEqual([]);
    }
    // "ab", a break after it, undone: "ab" again, never "a" and a break
    await clear(page, box);
    await page.keyboard.type('ab');
    await page.keyboard.press('Enter');
    expect(await shown(box)).toBe('ab\n');
    await page.keyboard.press('ControlOrMeta+Z');
    expect(await shown(box)).toBe('ab');
    expect((await stored()).content).toBe('ab');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('forgets what the box held before it was shown again from the stored text', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    const { box, stored } = await newText(page);
    await clear(page, box);
    await page.keyboard.type('Fresh');
    // the focus elsewhere and back: the box is built again from what is stored
    await page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    await box.click();
    await page.keyboard.press('End');
    // (the old history held the deletion of "New Text" and each letter typed: more than enough undos)
    const states: string[] = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('ControlOrMeta+Z');
      states.push(await shown(box));
    }
    expect(states).toEqual(Array(8).fill('Fresh'));
    expect((await stored()).content).toBe('Fresh');
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('typing after a break', () => {
  it('gives the next line the style of the text it continues, as the slide draws it', async () => {
    const { page, context, errors } = await openApp(app.browser, app.server, '/screenshot-builder', VIEW);
    const { box, stored } = await newText(page);
    const weightOf = (word: string) =>
      box.evaluate((b, word) => {
        const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
        for (let n = w.nextNode(); n; n = w.nextNode()) if (n.textContent!.includes(word)) return getComputedStyle(n.parentElement!).fontWeight;
        return null;
      }, word);
    // a new text is bold; typed as it goes, and on the empty last line of a text loaded again
    await clear(page, box);
    await page.keyboard.type('One');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Two');
    expect([await weightOf('One'), await weightOf('Two')]).toEqual(['700', '700']);
    await page.keyboard.press('Enter');
    await page.locator('[data-testid="properties-panel"]').click({ position: { x: 5, y: 5 } });
    expect((await stored()).content).toBe('One\nTwo\n');
    await box.click();
    await page.keyboard.press('ControlOrMeta+End');
    await page.keyboard.type('Three');
    expect(await weightOf('Three')).toBe('700');
    expect(await shown(box)).toBe('One\nTwo\nThree');
    expect(await wordTop(box, 'Three')).toBeGreaterThan(await wordTop(box, 'Two'));
    expect(errors).toEqual([]);
    await context.close();
  });
});
