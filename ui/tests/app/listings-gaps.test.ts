// The keyword gap tab: filters, selection and moving gaps into the target list.
import { describe, expect, it } from 'vitest';
import { callsOf, listing, open, sharedBrowser, toastSeen } from './listings-support';

const app = sharedBrowser();

const users = (n: number) => Array.from({ length: n }, (_, i) => ({ name: 'ABCDE'[i], url: i === 0 ? 'https://apps.apple.com/us/app/a/id1' : null }));
const gaps = [
  { keyword: 'apple', competitors: users(1) },
  { keyword: 'banana', competitors: users(2) },
  { keyword: 'cherry', competitors: users(5) },
  { keyword: 'Meal Plan', competitors: users(3) },
];

async function openGaps() {
  const opened = await open(app.browser, app.server, '/listings/1', {
    seed: {
      listings: [listing({ id: 1, project_id: 2, target_keywords: '["meal plan"]' })],
      keywordGaps: { 1: gaps },
    },
  });
  await opened.page.getByRole('tab', { name: /Keyword Analysis/ }).click();
  await opened.page.getByTestId('keyword-gaps').locator('tbody tr').first().waitFor();
  return opened;
}

const rows = (page: any) => page.locator('[data-gap]').evaluateAll((els: Element[]) => els.map((e) => e.getAttribute('data-gap')));

describe('keyword gaps', () => {
  it('lists gaps by number of users, filters, and shows who uses a keyword', async () => {
    const { page, context } = await openGaps();
    expect(await rows(page)).toEqual(['cherry', 'banana', 'apple']);
    expect(await page.locator('[data-gap="cherry"] td').nth(3).innerText()).toBe('A, B +3');
    expect(await page.getByRole('tab', { name: /Keyword Analysis/ }).innerText()).toContain('3');
    await page.getByRole('tab', { name: /Yours/ }).click();
    expect(await rows(page)).toEqual(['Meal Plan']);
    expect(await page.locator('[data-gap="Meal Plan"]').innerText()).toContain('YOU');
    // A page of "YOU" rows only: the header box selects nothing.
    await page.getByRole('checkbox', { name: 'Select all on page' }).click();
    expect(await page.getByRole('checkbox', { name: 'Select all on page' }).isChecked()).toBe(false);
    await page.getByRole('tab', { name: /^All/ }).click();
    await page.getByPlaceholder('Search keywords...').fill('BAN');
    await page.waitForFunction(() => document.querySelectorAll('[data-gap]').length === 1);
    expect(await rows(page)).toEqual(['banana']);
    await page.locator('[data-gap="banana"]').click();
    await page.getByText('Competitors using "banana"').waitFor();
    await context.close();
  });

  it('appends the chosen gaps in the order chosen, marks them as yours and loads again', async () => {
    const { page, context } = await openGaps();
    await page.getByRole('checkbox', { name: 'Select cherry' }).check();
    await page.locator('[data-gap="apple"]').click();
    await page.getByRole('button', { name: '+ Add to Target' }).click();
    await page.getByText('2 selected').waitFor();
    await page.getByRole('button', { name: 'Add to Target Keywords' }).click();
    await toastSeen(page, 'success', 'Added 2 keywords to target list.');
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_get_keyword_gaps').length === 2);
    await page.getByRole('tab', { name: /Listing$/ }).click();
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    const [saved] = await callsOf(page, 'cmd_save_listing');
    expect(JSON.parse(saved.listing.target_keywords)).toEqual(['meal plan', 'cherry', 'apple']);
    await page.getByRole('tab', { name: /Keyword Analysis/ }).click();
    await page.getByRole('tab', { name: /Yours/ }).click();
    expect((await rows(page)).sort()).toEqual(['Meal Plan', 'apple', 'cherry']);
    await context.close();
  });

  it('shows the empty text without scan data and has no tab without a project', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', { seed: { listings: [listing({ id: 1, project_id: 2 }), listing({ id: 2 })] } });
    await page.getByRole('tab', { name: /Keyword Analysis/ }).click();
    await page.getByText('No scan data found. Run a keyword scan for this project first.').waitFor();
    await context.close();
    const other = await open(app.browser, app.server, '/listings/2', { seed: { listings: [listing({ id: 2 })] } });
    await other.page.getByRole('tab', { name: 'Listing' }).waitFor();
    expect(await other.page.getByRole('tab', { name: /Keyword Analysis/ }).count()).toBe(0);
    await other.context.close();
  });
});
