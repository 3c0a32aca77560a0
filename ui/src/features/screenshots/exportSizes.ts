// The sizes slides are exported and previewed at.
import { DEVICE_SIZES, sizeKey, type ExportSize } from '../../canvas';

export interface ExportChoice {
  key: string;
  label: string;
  size: ExportSize;
}

export const EXPORT_CHOICES: ExportChoice[] = DEVICE_SIZES.map((size) => ({
  key: sizeKey(size),
  label: `${size.label} (${size.width}x${size.height})`,
  size,
}));

/** The sizes of a choice, in table order ("all" is every one). */
export function sizesOf(key: string): ExportSize[] {
  return key === 'all' ? DEVICE_SIZES : DEVICE_SIZES.filter((s) => sizeKey(s) === key);
}

/** File names: with the size when several sizes go out. */
export function exportFileName(slideNumber: number, size: ExportSize, several: boolean): string {
  return several ? `slide-${slideNumber}-${size.width}x${size.height}.png` : `slide-${slideNumber}.png`;
}
