import { createSignal, onMount, Show } from 'solid-js';
import { Button } from '../components/Button';

/** Offers a newer version; a failed check leaves it hidden, silently. Texts are fixed English. */
export default function UpdateBanner() {
  const [version, setVersion] = createSignal<string | null>(null);
  const [installing, setInstalling] = createSignal(false);
  const [skipped, setSkipped] = createSignal(false);

  onMount(async () => {
    try {
      const updater = await import('./updater');
      const info = await updater.check();
      if (info?.version) setVersion(info.version);
    } catch {
      /* no updater here, or the check failed */
    }
  });

  const install = async () => {
    setInstalling(true);
    try {
      const updater = await import('./updater');
      const info = await updater.check();
      if (info?.version) {
        await updater.downloadAndInstall();
        return;
      }
    } catch {
      /* the button becomes usable again */
    }
    setInstalling(false);
  };

  return (
    <Show when={version() && !skipped()}>
      <div
        role="status"
        data-update-banner
        class="flex items-center justify-center gap-3 border-b border-[var(--c-edge-subtle)] bg-[var(--c-accent-bg)] px-4 py-2 text-sm text-[var(--c-accent)]"
      >
        <span>Update available: v{version()}</span>
        <Button size="sm" loading={installing()} onClick={install}>
          {installing() ? 'Installing...' : 'Install Update'}
        </Button>
        <Button size="sm" variant="secondary" onClick={() => setSkipped(true)}>
          Skip
        </Button>
      </div>
    </Show>
  );
}
