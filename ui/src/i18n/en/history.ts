// English texts of the "history" area (keys without the area prefix).
export default {
  title: 'Scan History',
  subtitle: 'Browse and re-open your past keyword scans.',
  compare: 'Compare',
  deleteSelected: 'Delete Selected',
  searchPlaceholder: 'Search scans...',
  viewResults: 'View Results',
} satisfies Record<string, string>;
