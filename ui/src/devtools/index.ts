// Handles on the page's own state for tests and UI work in a plain browser; loaded only when the
// page runs without the desktop window's bridge, like the fake back end.
import { toast } from '../components/toast';
import { appI18n } from '../i18n';
import { ProjectStore } from '../stores/projects';
import { ScanStore } from '../stores/scan';
import { SettingsStore } from '../stores/settings';
import { ThemeStore } from '../stores/theme';

const handles = {
  toast,
  i18n: appI18n(),
  ThemeStore,
  ScanStore,
  SettingsStore,
  ProjectStore,
  /** Renders one kit component alone over the page (see ./mount). */
  mount: async (name: string, props: Record<string, unknown>, keep = false) => (await import('./mount')).mount(name, props, keep),
};

declare global {
  interface Window {
    __ostrelApp?: typeof handles;
  }
}

window.__ostrelApp = handles;
