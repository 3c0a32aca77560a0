// Each interface language has every English key but the ones it is meant to lack (those show in
// English), and keeps every placeholder of the English text.
import { describe, expect, it } from 'vitest';
import { en } from './en';
import type { Dictionary } from './index';

const FEEDBACK = ['settings.feedbackPlaceholder', 'settings.submitFeedback', 'settings.feedbackSuccess'];
const REPLICATE = ['replicateGuideTitle', 'replicateStep1', 'replicateStep2', 'replicateStep3', 'replicateNote'].map((n) => `settings.${n}`);
const LISTING = [
  'listingDetail.exportFailed',
  'listingDetail.exportedScreenshots',
  'listingDetail.notFound',
  ...['yourKeywords', 'gapsFound', 'all', 'gapsOnly', 'yours', 'gap', 'you', 'addToTarget', 'noScanData', 'addedToTarget'].map(
    (n) => `listingDetail.keywordGap.${n}`,
  ),
];

const ABSENT: Record<string, string[]> = {
  es: [...FEEDBACK, ...REPLICATE, ...LISTING],
  pt: [...FEEDBACK, ...REPLICATE, ...LISTING],
  ja: [...FEEDBACK, ...REPLICATE, ...LISTING],
  ko: [...FEEDBACK, ...REPLICATE, ...LISTING],
  it: [...FEEDBACK, ...REPLICATE],
  vi: [...FEEDBACK],
};

// "{1}" in these is the English plural "s"; a language that marks no plural that way leaves it out.
const PLURAL_ENDING = new Set(['listingDetail.exportButton', 'listingDetail.slidesClickToEdit']);

const modules = import.meta.glob<{ default: Dictionary }>('./{es,pt,it,ja,ko,vi}.ts', { eager: true });
const dictionaries = Object.fromEntries(Object.entries(modules).map(([path, m]) => [path.slice(2, -3), m.default]));

const marks = (text: string, withPlural: boolean) =>
  (text.match(/\{[01]\}|<otp>|<env>/g) ?? []).filter((m) => withPlural || m !== '{1}').sort();

describe('interface languages', () => {
  it('has all six dictionaries', () => {
    expect(Object.keys(dictionaries).sort()).toEqual(Object.keys(ABSENT).sort());
  });

  describe.each(Object.keys(ABSENT))('%s', (code) => {
    const dict = () => dictionaries[code] ?? {};

    it('has exactly the English keys but the absent ones', () => {
      const want = Object.keys(en).filter((k) => !ABSENT[code].includes(k)).sort();
      expect(Object.keys(dict()).sort()).toEqual(want);
    });

    it('keeps every placeholder', () => {
      const wrong = Object.entries(dict()).filter(([key, text]) => {
        const plural = PLURAL_ENDING.has(key);
        const own = marks(text, !plural || text.includes('{1}'));
        return JSON.stringify(own) !== JSON.stringify(marks(en[key] ?? '', !plural || text.includes('{1}')));
      });
      expect(wrong).toEqual([]);
    });

    it('has no empty text', () => {
      expect(Object.entries(dict()).filter(([, text]) => text.trim() === '')).toEqual([]);
    });
  });
});
