// English texts of the "screenshots" area (keys without the area prefix).
export default {
  title: 'Screenshots',
  subtitle: 'Manage your app store screenshot sets.',
  browseSets: 'Browse Sets',
  newSet: 'New Set',
  emptyTitle: 'No screenshot sets yet',
  emptyDescription: 'Create your first set of app store screenshots.',
  createSet: 'Create Set',
  delete: 'Delete',
  deleteTitle: 'Delete Screenshot Set',
  deleteMessage: 'This will permanently delete this screenshot set and all its slides.',
  deleted: 'Screenshot set deleted.',
  deleteFailed: 'Delete failed: ',
  loadFailed: 'Failed to load screenshots: ',
} satisfies Record<string, string>;
