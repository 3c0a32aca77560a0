// Projects: create, rename (keeping the description) and delete after an inline confirmation.
import { createSignal, For, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button } from '../../components/Button';
import { IconButton } from '../../components/IconButton';
import { IconInbox, IconPencil, IconPlus, IconTrash } from '../../components/icons';
import { TextInput } from '../../components/TextInput';
import { toast } from '../../components/toast';
import { useI18n } from '../../i18n';
import { ProjectStore } from '../../stores/projects';
import { createNamedAction, NameField } from './namedAction';
import { Card, InlineConfirm } from './parts';

export function ProjectsCard() {
  const { t } = useI18n();
  const [editing, setEditing] = createSignal<number | null>(null);
  const [editName, setEditName] = createSignal('');
  const [deleting, setDeleting] = createSignal<number | null>(null);

  const creation = createNamedAction({
    required: () => t('settings.projectNameRequired'),
    failurePrefix: 'Failed to create project: ',
    run: async (name) => {
      await invoke('cmd_create_project', { name, description: '' });
      toast.success(t('settings.projectCreated'));
      await ProjectStore.reload(true);
    },
  });

  const startEdit = (id: number, current: string) => {
    setDeleting(null);
    setEditing(id);
    setEditName(current);
  };

  const saveEdit = async (id: number) => {
    const trimmed = editName().trim();
    if (trimmed === '') {
      toast.error(t('settings.projectNameRequired'));
      return;
    }
    const description = ProjectStore.projects().find((p) => p.id === id)?.description ?? '';
    try {
      await invoke('cmd_update_project', { id, name: trimmed, description });
      toast.success(t('settings.projectUpdated'));
      setEditing(null);
      await ProjectStore.reload(true);
    } catch (e) {
      toast.error('Failed to update: ' + String(e));
    }
  };

  const remove = async (id: number) => {
    try {
      await invoke('cmd_delete_project', { id });
      toast.success(t('settings.projectDeleted'));
      setDeleting(null);
      await ProjectStore.reload(true);
    } catch (e) {
      toast.error('Failed to delete: ' + String(e));
    }
  };

  return (
    <Card id="projects" icon={<IconInbox size={18} />} title={t('projects.title')} description={t('settings.projectsDescription')}>
      <NameField
        action={creation}
        id="settings-project-name"
        placeholder={t('projects.namePlaceholder')}
        label={t('projects.newProject')}
        icon={<IconPlus size={14} />}
      />
      <Show
        when={ProjectStore.projects().length > 0}
        fallback={<p class="text-xs text-[var(--c-fg-hint)]">{t('projects.noProjects')}</p>}
      >
        <ul class="flex flex-col divide-y divide-[var(--c-edge-subtle)] rounded-lg border border-[var(--c-edge-subtle)]">
          <For each={ProjectStore.projects()}>
            {(project) => (
              <li class="flex min-h-11 items-center justify-between gap-3 px-3 py-1.5" data-project={project.id}>
                <Show
                  when={editing() === project.id}
                  fallback={
                    <>
                      <span class="min-w-0 truncate text-sm text-[var(--c-fg-secondary)]">{project.name}</span>
                      <Show
                        when={deleting() === project.id}
                        fallback={
                          <div class="flex shrink-0 gap-1">
                            <IconButton
                              variant="success"
                              title={t('settings.editProject')}
                              icon={<IconPencil size={16} />}
                              onClick={() => startEdit(project.id, project.name)}
                            />
                            <IconButton
                              variant="danger"
                              title={t('settings.deleteProject')}
                              icon={<IconTrash size={16} />}
                              onClick={() => {
                                setEditing(null);
                                setDeleting(project.id);
                              }}
                            />
                          </div>
                        }
                      >
                        <InlineConfirm yes={t('common.yes')} no={t('common.no')} onYes={() => remove(project.id)} onNo={() => setDeleting(null)} />
                      </Show>
                    </>
                  }
                >
                  <div class="flex w-full items-center gap-2">
                    <TextInput
                      id={`settings-project-edit-${project.id}`}
                      size="sm"
                      autofocus
                      value={editName()}
                      onInput={setEditName}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') void saveEdit(project.id);
                        if (e.key === 'Escape') setEditing(null);
                      }}
                    />
                    <Button variant="secondary" size="sm" onClick={() => setEditing(null)}>
                      {t('common.cancel')}
                    </Button>
                    <Button size="sm" onClick={() => saveEdit(project.id)}>
                      {t('common.save')}
                    </Button>
                  </div>
                </Show>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </Card>
  );
}
