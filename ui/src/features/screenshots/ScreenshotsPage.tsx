// The saved screenshot sets with their thumbnails; open or delete one.
import { A } from '@solidjs/router';
import { createSignal, For, onMount, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button, ConfirmDialog, EmptyState, IconPhoto, IconPlus, IconTrash, LoadingState, PageHeader, toast } from '../../components';
import { useI18n } from '../../i18n';

interface ProjectRow {
  id: number;
  name: string;
  thumbnail: string;
  updated_at: string;
}

/** updated_at is UTC without a zone; shown as a local date, or as it is when unreadable. */
export function projectDate(text: string): string {
  const d = new Date(`${text.replace(' ', 'T')}Z`);
  if (Number.isNaN(d.getTime())) return text;
  return d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

export default function ScreenshotsPage() {
  const { t } = useI18n();
  const [projects, setProjects] = createSignal<ProjectRow[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [deleting, setDeleting] = createSignal<ProjectRow | null>(null);

  onMount(async () => {
    try {
      setProjects(await invoke<ProjectRow[]>('cmd_get_screenshot_projects'));
    } catch (e) {
      toast.error('Failed to load screenshots: ' + e);
      setProjects([]);
    } finally {
      setLoading(false);
    }
  });

  async function remove(): Promise<void> {
    const p = deleting();
    setDeleting(null);
    if (!p) return;
    try {
      await invoke('cmd_delete_screenshot_project', { id: p.id });
      setProjects(projects().filter((x) => x.id !== p.id));
      toast.success(t('screenshots.deletedToast'));
    } catch (e) {
      toast.error('Delete failed: ' + e);
    }
  }

  return (
    <div data-page="ScreenshotsPage" class="p-4 md:p-6 lg:p-8">
      <PageHeader
        title={t('screenshots.title')}
        subtitle={t('screenshots.subtitle')}
        actions={
          <>
            <Button variant="secondary" size="sm" href="/screenshot-sets">
              {t('screenshots.browseSets')}
            </Button>
            <Button size="sm" href="/screenshot-builder" icon={<IconPlus size={14} />}>
              {t('screenshots.newSet')}
            </Button>
          </>
        }
      />
      <Show when={!loading()} fallback={<LoadingState />}>
        <Show
          when={projects().length > 0}
          fallback={
            <EmptyState
              icon={<IconPhoto size={24} />}
              title={t('screenshots.noSetsTitle')}
              description={t('screenshots.noSetsDescription')}
              actionLabel={t('screenshots.createSet')}
              actionHref="/screenshot-builder"
            />
          }
        >
          <div class="grid grid-cols-2 gap-4 md:grid-cols-3 lg:grid-cols-4 xl:grid-cols-5">
            <For each={projects()}>
              {(p) => (
                <div class="group relative" data-project={p.id}>
                  <A
                    href={`/screenshot-builder/${p.id}`}
                    class="block overflow-hidden rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] transition hover:border-[var(--c-edge-hover)]"
                  >
                    <div class="flex items-center justify-center bg-[var(--c-surface-input)] text-[var(--c-fg-faint)]" style={{ 'aspect-ratio': '1290 / 2796' }}>
                      <Show when={p.thumbnail} fallback={<IconPhoto size={32} />}>
                        <img src={p.thumbnail} alt="" class="h-full w-full object-cover" />
                      </Show>
                    </div>
                    <div class="p-3">
                      <div class="truncate text-sm font-semibold text-[var(--c-fg)]">{p.name}</div>
                      <div class="mt-0.5 flex justify-between text-xs text-[var(--c-fg-hint)]">
                        <span class="font-mono">#{p.id}</span>
                        <span>{projectDate(p.updated_at)}</span>
                      </div>
                    </div>
                  </A>
                  <button
                    type="button"
                    title={t('screenshots.deleteTooltip')}
                    class="absolute right-2 top-2 hidden rounded-md bg-black/60 p-1.5 text-white hover:bg-red-500 group-hover:block"
                    onClick={() => setDeleting(p)}
                  >
                    <IconTrash size={14} />
                  </button>
                </div>
              )}
            </For>
          </div>
        </Show>
      </Show>
      <ConfirmDialog
        isOpen={deleting() !== null}
        title={t('screenshots.deleteTitle')}
        message={t('screenshots.deleteMessage')}
        confirmLabel={t('common.delete')}
        destructive
        onConfirm={() => void remove()}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
