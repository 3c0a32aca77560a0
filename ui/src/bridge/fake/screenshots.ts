// Fake back end: screenshot projects, the AI slide template and the system font list, in memory.
// Saved slides keep their images inline (the real back end moves them out and back in).
import type { FakeDomain } from './types';

export interface FakeScreenshotProject {
  id: number;
  name: string;
  slides_json: string;
  image_assets: string;
  thumbnail: string;
  created_at: string;
  updated_at: string;
}

const projects = new Map<number, FakeScreenshotProject>();
let nextId = 1;
let tick = 0;
let fonts: string[] = [];
let templateReply: string | null = null;

// A clock that moves one second per write, so "most recently updated first" is well defined.
function stamp(): string {
  tick += 1;
  const d = new Date(Date.UTC(2025, 2, 5, 12, 0, tick));
  return d.toISOString().replace('T', ' ').slice(0, 19);
}

const DEFAULT_TEMPLATE = JSON.stringify({
  name: 'AI Template',
  width: 1290,
  height: 2796,
  elements: [
    { id: 'el_1', type: 'background', props: { fill: '#1e1b4b' } },
    { id: 'el_2', type: 'text', props: { content: 'Generated headline', x: 645, y: 300, width: 1100, height: 140, fontSize: 108, color: '#ffffff' } },
    { id: 'el_3', type: 'image', props: { src: '', x: 645, y: 1550, width: 900, height: 1900, borderRadius: 40 } },
  ],
});

function readProject(p: any): FakeScreenshotProject {
  const keys = ['name', 'slides_json', 'image_assets', 'thumbnail', 'created_at', 'updated_at'];
  if (!p || typeof p !== 'object' || !Number.isInteger(p.id) || p.id < 0) throw 'invalid args `project` for command `cmd_save_screenshot_project`';
  for (const k of keys) if (typeof p[k] !== 'string') throw `invalid args \`project\` for command \`cmd_save_screenshot_project\`: missing ${k}`;
  try {
    JSON.parse(p.slides_json);
  } catch (e) {
    throw `Invalid slides JSON: ${String(e)}`;
  }
  return p;
}

export function fakeScreenshotProjects(): Map<number, FakeScreenshotProject> {
  return projects;
}

export const screenshotsDomain: FakeDomain = {
  commands: {
    cmd_get_screenshot_projects: () =>
      [...projects.values()]
        .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : b.id - a.id))
        .map((p) => ({ ...p, slides_json: '[]', image_assets: '{}' })),
    cmd_get_screenshot_project: ({ id }) => {
      const p = projects.get(Number(id));
      if (!p) throw 'Query returned no rows';
      return { ...p, image_assets: '{}' };
    },
    cmd_save_screenshot_project: ({ project }) => {
      const p = readProject(project);
      if (p.id === 0) {
        const id = nextId++;
        const at = stamp();
        projects.set(id, { ...p, id, image_assets: '{}', created_at: at, updated_at: at });
        return id;
      }
      const old = projects.get(p.id);
      if (!old) throw `No screenshot project with id ${p.id}`;
      projects.set(p.id, { ...old, name: p.name, slides_json: p.slides_json, thumbnail: p.thumbnail, updated_at: stamp() });
      return p.id;
    },
    cmd_delete_screenshot_project: ({ id }) => {
      projects.delete(Number(id));
      return null;
    },
    cmd_generate_screenshot_template: ({ prompt }) => {
      if (typeof prompt !== 'string') throw 'invalid args `prompt` for command `cmd_generate_screenshot_template`';
      return templateReply ?? DEFAULT_TEMPLATE;
    },
    cmd_list_system_fonts: () => fonts,
  },
  seed(seed) {
    projects.clear();
    nextId = 1;
    for (const p of (seed.screenshotProjects ?? []) as Partial<FakeScreenshotProject>[]) {
      const id = p.id ?? nextId;
      const at = p.updated_at ?? stamp();
      projects.set(id, {
        id,
        name: p.name ?? 'Untitled',
        slides_json: p.slides_json ?? '[]',
        image_assets: '{}',
        thumbnail: p.thumbnail ?? '',
        created_at: p.created_at ?? at,
        updated_at: at,
      });
      nextId = Math.max(nextId, id + 1);
    }
    fonts = Array.isArray(seed.systemFonts) ? seed.systemFonts : [];
    templateReply = typeof seed.screenshotTemplate === 'string' ? seed.screenshotTemplate : null;
  },
};
