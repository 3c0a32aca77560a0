// The frame every route renders in, and the start-up of the front end's services.
import { useNavigate } from '@solidjs/router';
import { createSignal, onCleanup, onMount, type JSX } from 'solid-js';
import { listen } from '../bridge';
import { Toaster } from '../components/toast';
import { readLocal } from '../lib/storage';
import { detectChrome } from '../stores/chrome';
import { ProjectStore } from '../stores/projects';
import { ScanStore } from '../stores/scan';
import { SettingsStore } from '../stores/settings';
import { ThemeStore } from '../stores/theme';
import ErrorBoundary from './ErrorBoundary';
import OnboardingDialog from './OnboardingDialog';
import { needsOnboarding } from './rules';
import ShortcutsOverlay from './ShortcutsOverlay';
import Sidebar from './Sidebar';
import UpdateBanner from './UpdateBanner';

// The start-up runs once per load of the page, however often the layout mounts.
let started = false;

export default function AppLayout(props: { children?: JSX.Element }) {
  const navigate = useNavigate();
  const [onboarding, setOnboarding] = createSignal(false);
  let stopTray: (() => void) | undefined;
  let gone = false;
  onCleanup(() => {
    gone = true;
    stopTray?.();
  });

  onMount(async () => {
    if (started) return;
    started = true;
    await ThemeStore.init();
    await SettingsStore.load();
    if (needsOnboarding(readLocal('ostrel-onboarded'), readLocal('ostrel-settings'))) setOnboarding(true);
    ScanStore.listen().catch(() => {});
    void ProjectStore.reload(false);
    void detectChrome();
    try {
      const stop = await listen<string>('tray-navigate', (path) => {
        if (typeof path === 'string' && path.startsWith('/')) navigate(path);
      });
      if (gone) stop();
      else stopTray = stop;
    } catch {
      /* no tray here */
    }
    document.documentElement.dataset.ready = '1';
    performance.mark?.('ostrel-ready');
  });

  return (
    <>
      <a
        href="#main-content"
        class="sr-only z-[200] rounded-md bg-emerald-500 px-3 py-2 text-sm font-semibold text-white focus:not-sr-only focus:fixed focus:top-2 focus:left-2"
      >
        Skip to content
      </a>
      <div class="flex h-screen flex-col bg-[var(--c-surface)] text-[var(--c-fg)]">
        <UpdateBanner />
        <div class="flex min-h-0 flex-1">
          <Sidebar />
          <main id="main-content" role="main" class="min-w-0 flex-1 overflow-y-auto">
            <ErrorBoundary>{props.children}</ErrorBoundary>
          </main>
        </div>
      </div>
      <OnboardingDialog open={onboarding()} onClose={() => setOnboarding(false)} />
      <ShortcutsOverlay />
      <Toaster />
    </>
  );
}
