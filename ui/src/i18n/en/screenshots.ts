// English texts of the "screenshots" area (keys without the area prefix).
export default {
  title: 'Screenshots',
  subtitle: 'Manage your app store screenshot sets.',
  browseSets: 'Browse Sets',
  newSet: 'New Set',
  noSetsTitle: 'No screenshot sets yet',
  noSetsDescription: 'Create your first set of app store screenshots.',
  createSet: 'Create Set',
  deleteTooltip: 'Delete',
  deleteTitle: 'Delete Screenshot Set',
  deleteMessage: 'This will permanently delete this screenshot set and all its slides.',
  deletedToast: 'Screenshot set deleted.',
} satisfies Record<string, string>;
