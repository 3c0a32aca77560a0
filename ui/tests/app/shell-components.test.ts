// The kit's behaviour in a real page: drop-downs, buttons, dialog, slider, pagination and badges.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appHarness, appReady, openApp } from './support';

const h = appHarness();

async function withApp(run: (page: Page) => Promise<void>) {
  const { page, context, errors } = await openApp(h.browser, h.server, '/settings');
  await appReady(page);
  await run(page);
  expect(errors).toEqual([]);
  await context.close();
}

const mount = (page: Page, name: string, props: Record<string, unknown>) =>
  page.evaluate(async ([n, p]) => {
    (window as any).__m = await (window as any).__ostrelApp.mount(n, p);
  }, [name, props] as const);
const calls = (page: Page) => page.evaluate(() => (window as any).__m.calls as Array<{ prop: string; args: unknown[] }>);
const options = (n: number) => Array.from({ length: n }, (_, i) => ({ value: i, label: `Option ${i}` }));
const host = '#mount-host';
const list = '[data-select-list]';

describe('Select', () => {
  it('offers a search field from 9 options on, not with 8', async () => {
    await withApp(async (page) => {
      await mount(page, 'Select', { options: options(8), value: '3' });
      expect(await page.textContent(`${host} button`)).toContain('Option 3');
      await page.click(`${host} button`);
      await page.waitForSelector(list);
      expect(await page.$('input[placeholder="Search..."]')).toBeNull();
      await mount(page, 'Select', { options: options(9), value: 3 });
      await page.click(`${host} button`);
      await page.waitForSelector('input[placeholder="Search..."]');
      expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Search...');
      await page.keyboard.type('option 7');
      expect(await page.$$eval(`${list} [role="option"]`, (els) => els.map((e) => e.textContent))).toEqual(['Option 7']);
      await page.keyboard.press('Backspace');
      await page.keyboard.type('x');
      expect(await page.textContent(list)).toBe('No results');
    });
  });

  it('renders every row up to 50 and only those near the view beyond; the chosen row is scrolled to the middle', async () => {
    await withApp(async (page) => {
      await mount(page, 'Select', { options: options(50), value: '0' });
      await page.click(`${host} button`);
      await page.waitForSelector(list);
      expect(await page.$$eval(`${list} [role="option"]`, (els) => els.length)).toBe(50);
      await mount(page, 'Select', { options: options(200), value: '100' });
      await page.click(`${host} button`);
      await page.waitForSelector(`${list} [aria-selected="true"]`);
      const rendered = await page.$$eval(`${list} [role="option"]`, (els) => els.map((e) => e.textContent));
      expect(rendered.length).toBeLessThan(30);
      expect(rendered).toContain('Option 100');
      expect(await page.$eval(list, (e) => e.scrollTop)).toBe(100 * 30 - 120 + 15);
    });
  });

  it('a value matching no option shows the placeholder or "Select..."; choosing reports text and closes', async () => {
    await withApp(async (page) => {
      await mount(page, 'Select', { options: options(3), value: 'nine', placeholder: 'Pick one' });
      expect(await page.textContent(`${host} button`)).toContain('Pick one');
      await mount(page, 'Select', { options: options(3), value: 'nine' });
      expect(await page.textContent(`${host} button`)).toContain('Select...');
      await page.click(`${host} button`);
      await page.click(`${list} [role="option"]:has-text("Option 2")`);
      await page.waitForSelector(list, { state: 'detached' });
      expect(await calls(page)).toEqual([{ prop: 'onChange', args: ['2'] }]);
      expect(await page.textContent(`${host} button`)).toContain('Option 2');
    });
  });

  it('closes on a press outside and on scrolling outside, not on scrolling the list', async () => {
    await withApp(async (page) => {
      await mount(page, 'Select', { options: options(40), value: '0' });
      await page.click(`${host} button`);
      await page.waitForSelector(list);
      await page.$eval(list, (e) => {
        e.scrollTop = 200;
        e.dispatchEvent(new Event('scroll'));
      });
      expect(await page.$(list)).not.toBeNull();
      await page.mouse.click(1200, 700);
      await page.waitForSelector(list, { state: 'detached' });
      await page.click(`${host} button`);
      await page.waitForSelector(list);
      await page.evaluate(() => document.getElementById('main-content')!.dispatchEvent(new Event('scroll')));
      await page.waitForSelector(list, { state: 'detached' });
      expect(await calls(page)).toEqual([]);
    });
  });

  it('opens upwards when the room below is short and there is more above', async () => {
    await withApp(async (page) => {
      await mount(page, 'Select', { options: options(5), value: '0' });
      await page.$eval(host, (e) => ((e as HTMLElement).style.top = '650px'));
      await page.click(`${host} button`);
      const card = await page.$eval(list, (e) => e.parentElement!.getBoundingClientRect().bottom);
      const control = await page.$eval(`${host} button`, (e) => e.getBoundingClientRect().top);
      expect(card).toBeLessThanOrEqual(control);
    });
  });
});

describe('MultiSelect', () => {
  const langs = Array.from({ length: 28 }, (_, i) => ({ value: `l${i}`, label: `Lang ${i}` }));
  it('summarises, toggles, selects all and deselects down to the first option', async () => {
    await withApp(async (page) => {
      await mount(page, 'MultiSelect', { options: langs, selected: langs.map((l) => l.value) });
      expect(await page.textContent(`${host} button`)).toContain('All (28)');
      await page.click(`${host} button`);
      await page.click('button:has-text("Deselect all")');
      expect(await page.textContent(`${host} button`)).toContain('Lang 0');
      await page.click('[role="option"]:has-text("Lang 3")');
      await page.click('[role="option"]:has-text("Lang 2")');
      await page.click('[role="option"]:has-text("Lang 5")');
      expect(await page.textContent(`${host} button`)).toContain('4 selected');
      await page.click('[role="option"]:has-text("Lang 0")');
      expect(await page.textContent(`${host} button`)).toContain('Lang 2, Lang 3, Lang 5');
      await page.click('button:has-text("Select all")');
      expect(await page.textContent(`${host} button`)).toContain('All (28)');
      const log = await calls(page);
      expect(log[0].args).toEqual([['l0']]);
      expect(log[3].args).toEqual([['l0', 'l3', 'l2', 'l5']]);
      expect(log.at(-1)!.args).toEqual([langs.map((l) => l.value)]);
    });
  });
});

describe('Button, dialog, slider, pagination, badges', () => {
  it('a loading button is disabled with a spinner and no icon; a disabled link is a plain button', async () => {
    await withApp(async (page) => {
      await mount(page, 'Button', { loading: true, children: 'Save' });
      const b = await page.$(`${host} button`);
      expect(await b!.isDisabled()).toBe(true);
      expect(await page.$(`${host} [aria-label="Loading"]`)).not.toBeNull();
      await mount(page, 'Button', { disabled: true, href: '/insights', children: 'Go' });
      expect(await page.$(`${host} a`)).toBeNull();
      expect(await page.isDisabled(`${host} button`)).toBe(true);
      await mount(page, 'Button', { href: '/insights', children: 'Go' });
      expect(await page.getAttribute(`${host} a`, 'href')).toBe('/insights');
    });
  });

  it('a confirm dialog defaults to a red "Delete"; not destructive gives the primary button and the accent badge', async () => {
    await withApp(async (page) => {
      await mount(page, 'ConfirmDialog', { isOpen: true, title: 'Delete scan', message: 'Gone for good.' });
      await page.waitForSelector('[role="alertdialog"]');
      expect(await page.getAttribute('[role="alertdialog"] [data-badge]', 'data-badge')).toBe('danger');
      expect(await page.getAttribute('[role="alertdialog"] button:has-text("Delete")', 'class')).toContain('red-400');
      await page.mouse.click(5, 5);
      expect(await page.$('[role="alertdialog"]')).not.toBeNull();
      await page.click('[role="alertdialog"] button:has-text("Cancel")');
      await page.click('[role="alertdialog"] button:has-text("Delete")');
      expect((await calls(page)).map((c) => c.prop)).toEqual(['onCancel', 'onConfirm']);
      await mount(page, 'ConfirmDialog', { isOpen: true, title: 'Import', message: 'm', destructive: false, confirmLabel: 'Import Data' });
      expect(await page.getAttribute('[role="alertdialog"] [data-badge]', 'data-badge')).toBe('accent');
      expect(await page.getAttribute('[role="alertdialog"] button:has-text("Import Data")', 'class')).toContain('bg-emerald-500');
    });
  });

  it('a slider reports integers', async () => {
    await withApp(async (page) => {
      await mount(page, 'Slider', { label: 'Max', value: 3, min: 1, max: 10, showValue: true });
      await page.focus(`${host} input[type="range"]`);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      const log = await calls(page);
      expect(log.at(-1)).toEqual({ prop: 'onChange', args: [7] });
      expect(await page.textContent(host)).toContain('7');
    });
  });

  it('pagination shows nothing for one page and the computed buttons otherwise', async () => {
    await withApp(async (page) => {
      await mount(page, 'Pagination', { currentPage: 1, totalPages: 1 });
      expect(await page.$(`${host} [data-pagination]`)).toBeNull();
      await mount(page, 'Pagination', { currentPage: 5, totalPages: 10 });
      const entries = await page.$$eval(`${host} [data-pagination] > *`, (els) => els.map((e) => e.textContent));
      expect(entries).toEqual(['', '1', '...', '4', '5', '6', '...', '10', '']);
      await page.click(`${host} [aria-label="Next page"]`);
      await page.click(`${host} button:has-text("10")`);
      expect(await page.isDisabled(`${host} [aria-label="Next page"]`)).toBe(true);
      expect((await calls(page)).map((c) => c.args[0])).toEqual([6, 10]);
    });
  });

  it('badges: score rounded with its class label, delta signs', async () => {
    await withApp(async (page) => {
      await mount(page, 'ScoreBadge', { score: 69.6, showLabel: true });
      expect(await page.textContent(host)).toBe('70MED');
      await mount(page, 'DeltaBadge', { delta: 0 });
      expect(await page.textContent(host)).toBe('0');
      await mount(page, 'DeltaBadge', { delta: 12 });
      expect(await page.textContent(host)).toBe('+12');
    });
  });
});
