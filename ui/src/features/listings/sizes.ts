// The store sizes of a listing's slides and the reading of its slides text.
import type { Slide } from '../../canvas';

export interface ListingScreenSize {
  key: string;
  label: string;
  width: number;
  height: number;
}

export const LISTING_SCREEN_SIZES: readonly ListingScreenSize[] = [
  { key: 'iphone55', label: 'iPhones 5.5" (1242x2208)', width: 1242, height: 2208 },
  { key: 'iphone61', label: 'iPhones 6.1" (1170x2532)', width: 1170, height: 2532 },
  { key: 'iphone63', label: 'iPhones 6.3" (1206x2622)', width: 1206, height: 2622 },
  { key: 'iphone65', label: 'iPhones 6.5" (1284x2778)', width: 1284, height: 2778 },
  { key: 'iphone69', label: 'iPhones 6.9" (1320x2868)', width: 1320, height: 2868 },
  { key: 'ipad129', label: 'iPad Pro 12.9" (2048x2732)', width: 2048, height: 2732 },
  { key: 'ipad13', label: 'iPad 13" (2064x2752)', width: 2064, height: 2752 },
  { key: 'android', label: 'Android 16:9 (2160x3840)', width: 2160, height: 3840 },
];

/** App Store Connect display type of each App Store size. */
export const APP_STORE_DISPLAY_TYPES: Record<string, string> = {
  iphone55: 'APP_IPHONE_55',
  iphone61: 'APP_IPHONE_61',
  iphone63: 'APP_IPHONE_61',
  iphone65: 'APP_IPHONE_65',
  iphone69: 'APP_IPHONE_67',
  ipad129: 'APP_IPAD_PRO_129',
  ipad13: 'APP_IPAD_PRO_129',
};

export const sizeByKey = (key: string) => LISTING_SCREEN_SIZES.find((s) => s.key === key);

/** Slides of a `screenshots_json` text; empty or unreadable text is no slides. */
export function parseSlides(text: string | undefined | null): Slide[] {
  try {
    const v = JSON.parse(text || '[]');
    return Array.isArray(v) ? (v as Slide[]) : [];
  } catch {
    return [];
  }
}
