// The project list and the selected project, shared by every page that works per project.
import { createSignal } from 'solid-js';
import type { Project } from '../api/types';
import { invoke } from '../bridge';

const [projects, setProjects] = createSignal<Project[]>([]);
const [selectedProjectId, setSelectedProjectId] = createSignal(1);
const [loaded, setLoaded] = createSignal(false);

export const ProjectStore = {
  projects,
  selectedProjectId,
  loaded,

  /** Without force only the first successful load runs, and it selects the first project. */
  async reload(force = false): Promise<void> {
    if (loaded() && !force) return;
    try {
      const list = await invoke<Project[]>('cmd_get_projects');
      setProjects(list);
      if (list.length > 0 && !force) setSelectedProjectId(list[0].id);
      setLoaded(true);
    } catch {
      // stays unloaded, so the next call without force tries again
    }
  },

  select(id: number): void {
    setSelectedProjectId(id);
  },

  /** The selected project's record, when the list holds it. */
  selected(): Project | undefined {
    return projects().find((p) => p.id === selectedProjectId());
  },
};
