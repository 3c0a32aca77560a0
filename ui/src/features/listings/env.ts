// What the listing screens take from the application-wide stores: the AI and browser settings,
// the projects and the scan run that the score refresh drives.
import { aiConfigOf, ProjectStore, ScanStore, SettingsStore } from '../../stores';

export const settings = () => SettingsStore.current();

/** The AI connection every AI command gets; the key is null when none is set. */
export const aiConfig = () => aiConfigOf(settings());

/** The listing screens refuse AI work while no endpoint is set. */
export const aiReady = (): boolean => !!settings().apiBaseUrl;

export const chromeArgs = () => {
  const s = settings();
  return { chromePath: s.chromePath ? s.chromePath : null, headless: s.headless };
};

export { ProjectStore, ScanStore };
