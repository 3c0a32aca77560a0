// English texts of the "projects" area (keys without the area prefix).
export default {
  title: 'Projects',
  newProject: 'New Project',
  noProjects: 'No Projects Yet',
  namePlaceholder: 'Project name...',
} satisfies Record<string, string>;
