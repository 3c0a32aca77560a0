// The screenshot section of the listing page: sets, the slide editor, the AI rewrite and exports.
import { describe, expect, it } from 'vitest';
import { fake, pauseClock, wordTop } from './support';
import { callsOf, listing, open, sharedBrowser, toastSeen } from './listings-support';

const app = sharedBrowser();

const slide = (text: string) => ({
  width: 1290,
  height: 2796,
  elements: [
    { id: 'bg', type: 'background', props: { fill: '#1e1b4b' } },
    { id: 't1', type: 'text', props: { content: text, x: 645, y: 300, width: 1100, height: 140, fontSize: 108, color: '#ffffff' } },
  ],
});
const setSlides = JSON.stringify([slide('One'), slide('Two')]);

const savedSlides = async (page: any) => {
  const calls = await callsOf(page, 'cmd_save_listing');
  return JSON.parse(calls[calls.length - 1].listing.screenshots_json);
};

describe('screenshot sets', () => {
  it('applies a set to a listing without slides at once, and asks before replacing slides', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1 })], screenshotProjects: [{ id: 5, name: 'Bold', slides_json: setSlides }] },
    });
    const section = page.getByTestId('screenshots');
    await section.getByText('No screenshots yet').waitFor();
    await section.getByRole('button', { name: 'Use template' }).click();
    const picker = page.getByRole('dialog', { name: 'Choose a template set' });
    expect(await picker.getByRole('button', { name: 'Choose' }).isEnabled()).toBe(false);
    await picker.locator('[data-set="5"]').click();
    await picker.getByRole('button', { name: 'Choose' }).click();
    // Drawing the thumbnails can outlast a short success toast on a busy machine: the outcome shows here.
    await section.getByText('2 slides — click to edit text & images').waitFor();
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    const [saved] = await callsOf(page, 'cmd_save_listing');
    expect(saved.listing.screenshot_project_id).toBe(5);
    expect(JSON.parse(saved.listing.screenshots_json).map((s: any) => s.elements[1].props.content)).toEqual(['One', 'Two']);

    await section.getByRole('button', { name: 'Change template' }).click();
    await picker.locator('[data-set="5"]').click();
    await picker.getByRole('button', { name: 'Choose' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Change template set?' });
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'cmd_get_screenshot_project')).toHaveLength(1);
    await context.close();
  });
});

describe('slides of a listing', () => {
  it('keeps the text box focused while the user types key by key', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, screenshots_json: JSON.stringify([slide('Hello')]) })] },
    });
    await page.locator('[data-thumb="0"]').click();
    const box = page.getByTestId('rich-text-box').first();
    await box.click();
    await page.keyboard.press('End');
    await box.pressSequentially(' there');
    await expect.poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true);
    await expect.poll(() => box.textContent()).toBe('Hello there');
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    expect((await savedSlides(page))[0].elements[1].props.content).toBe('Hello there');
    await context.close();
  });

  it('stores a line break typed in a slide text as "\\n" and shows it as one when the slide is opened again', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, screenshots_json: JSON.stringify([slide('Budget smarter'), slide('Two')]) })] },
    });
    await page.locator('[data-thumb="0"]').click();
    const box = page.getByTestId('rich-text-box').first();
    await box.click();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Save more');
    // nothing in the box that a read of its text drops
    expect(await box.evaluate((el) => [el.textContent, el.querySelectorAll('div, p, br:not([data-last-line])').length])).toEqual([
      'Budget smarter\nSave more',
      0,
    ]);
    await page.locator('[data-thumb="1"]').click();
    await page.getByTestId('slide-editor').getByText('Slide 2').waitFor();
    await page.locator('[data-thumb="0"]').click();
    await page.getByTestId('slide-editor').getByText('Slide 1').waitFor();
    expect(await wordTop(box, 'more')).toBeGreaterThan(await wordTop(box, 'smarter'));
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    expect((await savedSlides(page))[0].elements[1].props.content).toBe('Budget smarter\nSave more');
    await context.close();
  });

  it('saves an edit made in the slide editor a moment before Save', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, screenshots_json: JSON.stringify([slide('Hello')]) })] },
    });
    await page.locator('[data-thumb="0"]').click();
    await page.getByTestId('rich-text-box').first().fill('Hello there');
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    expect((await savedSlides(page))[0].elements[1].props.content).toBe('Hello there');
    await context.close();
  });

  // A headline over a subtitle; the headline's stored height is not what its text measures.
  const stacked = (headline: string) => ({
    width: 1290,
    height: 2796,
    elements: [
      { id: 'bg', type: 'background', props: { fill: '#1e1b4b' } },
      { id: 'h', type: 'text', props: { content: headline, x: 645, y: 300, width: 1100, height: 200, fontSize: 108, color: '#ffffff' } },
      { id: 's', type: 'text', props: { content: 'Sub', x: 645, y: 450, width: 1100, height: 60, fontSize: 48, color: '#ffffff' } },
    ],
  });
  const LONG = 'A much longer headline that wraps onto several lines of text';
  /** The headline's bottom edge is above the subtitle's top edge. */
  const apart = (s: any) => {
    const [h, sub] = [s.elements[1].props, s.elements[2].props];
    return h.y + h.height / 2 <= sub.y - sub.height / 2;
  };

  it('restacks the texts of a slide before Save stores it', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, screenshots_json: JSON.stringify([stacked('Short')]) })] },
      clock: true,
    });
    await pauseClock(page);
    await page.locator('[data-thumb="0"]').click();
    await page.getByTestId('rich-text-box').first().fill(LONG);
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    const [saved] = await savedSlides(page);
    expect(saved.elements[1].props.content).toBe(LONG);
    expect(apart(saved)).toBe(true);
    await context.close();
  });

  it('restacks the slide that was edited when another slide is opened meanwhile', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, screenshots_json: JSON.stringify([stacked('Short'), stacked('Other')]) })] },
      clock: true,
    });
    await pauseClock(page);
    await page.locator('[data-thumb="0"]').click();
    await page.getByTestId('rich-text-box').first().fill(LONG);
    await page.locator('[data-thumb="1"]').click();
    await page.getByTestId('slide-editor').getByText('Slide 2').waitFor();
    await page.clock.runFor(600);
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    const [first, second] = await savedSlides(page);
    expect(apart(first)).toBe(true);
    expect(second).toEqual(stacked('Other'));
    await context.close();
  });

  it('rewrites the slide texts with the AI model', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, app_name: 'Mealy', short_description: 'Plan meals', keywords: 'meal, plan ,', language: 'de', screenshots_json: setSlides })] },
    });
    await page.getByTestId('screenshots').getByRole('button', { name: 'Regenerate' }).click();
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_regenerate_screenshot_texts').length === 1);
    await page.getByTestId('screenshots').getByRole('button', { name: 'Regenerate' }).and(page.locator(':not([aria-busy])')).waitFor();
    const [call] = await callsOf(page, 'cmd_regenerate_screenshot_texts');
    expect(call).toMatchObject({ appName: 'Mealy', subtitle: 'Plan meals', keywords: ['meal', 'plan'], language: 'de' });
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    expect((await savedSlides(page)).map((s: any) => s.elements[1].props.content)).toEqual(['de: One', 'de: Two']);

    await fake(page, (f) => {
      f.commands.cmd_regenerate_screenshot_texts = () => 'not json';
    });
    await page.getByTestId('screenshots').getByRole('button', { name: 'Regenerate' }).click();
    await toastSeen(page, 'error', 'Screenshot text regeneration failed: ');
    await context.close();
  });

  it('exports the slides at one size as numbered PNG files and names the count for all sizes', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', { seed: { listings: [listing({ id: 1, screenshots_json: setSlides })] } });
    await page.getByTestId('screenshots').getByRole('button', { name: 'Export Images' }).click();
    const dialog = page.getByRole('dialog', { name: 'Export Screenshots' });
    expect(await dialog.getByTestId('export-preview-line').innerText()).toBe('Preview (2 slides) · iPhones 6.5" (1284x2778)');
    await dialog.getByLabel('Screen Size').first().click();
    await page.getByRole('option', { name: 'All sizes' }).click();
    expect(await dialog.getByTestId('export-preview-line').innerText()).toBe('Preview (2 slides) · 8 sizes');
    await dialog.getByRole('button', { name: 'Export 16 Images' }).waitFor();
    await dialog.getByLabel('Screen Size').first().click();
    await page.getByRole('option', { name: 'iPhones 5.5" (1242x2208)' }).click();

    const names: string[] = [];
    page.on('download', (d) => names.push(d.suggestedFilename()));
    await dialog.getByRole('button', { name: 'Export 2 Images' }).click();
    await toastSeen(page, 'success', 'Exported 2 screenshots.', 30_000);
    expect(names).toEqual(['screenshot-1.png', 'screenshot-2.png']);
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });
});
