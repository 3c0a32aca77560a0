// Decisions of the shell that do not need the page: onboarding, active entries, shortcuts.

/** The first-run dialog is needed unless it was finished, or old settings already name an AI endpoint. */
export function needsOnboarding(onboarded: string | null, storedSettings: string | null): boolean {
  if (onboarded === '1') return false;
  if (storedSettings === null) return true;
  try {
    const s = JSON.parse(storedSettings);
    return !(s && typeof s === 'object' && typeof s.apiBaseUrl === 'string' && s.apiBaseUrl !== '');
  } catch {
    return true;
  }
}

/** Whether the sidebar entry of `entry` is the active one on `path`. */
export function entryActive(entry: string, path: string): boolean {
  if (entry === '/') return path === '/';
  if (entry === '/screenshots') return path.startsWith('/screenshot');
  if (entry === '/listings') return path.startsWith('/listing');
  return path.startsWith(entry);
}

export const SHORTCUTS: ReadonlyArray<{ key: string; label: string; path: string }> = [
  { key: '1', label: 'Go to Home', path: '/' },
  { key: '2', label: 'Go to Insights', path: '/insights' },
  { key: '3', label: 'Go to Listing Builder', path: '/listing-builder' },
  { key: '4', label: 'Go to Settings', path: '/settings' },
];

export type ShortcutAction = { kind: 'toggle' } | { kind: 'close' } | { kind: 'go'; path: string } | { kind: 'none' };

export interface KeyInfo {
  key: string;
  modifier: boolean;
  targetTag: string;
  /** The target is editable text (contenteditable): typed into like a field. */
  editable?: boolean;
  overlayOpen: boolean;
}

/** What a key press does: the toggle works in fields too, navigation only outside them. */
export function shortcutAction(k: KeyInfo): ShortcutAction {
  if (k.modifier && k.key === '/') return { kind: 'toggle' };
  if (k.key === 'Escape') return k.overlayOpen ? { kind: 'close' } : { kind: 'none' };
  if (k.editable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(k.targetTag)) return { kind: 'none' };
  if (!k.modifier) return { kind: 'none' };
  const hit = SHORTCUTS.find((s) => s.key === k.key);
  return hit ? { kind: 'go', path: hit.path } : { kind: 'none' };
}

export function isMacPlatform(platform: string): boolean {
  return platform.toUpperCase().includes('MAC');
}
