// English texts of the "confirm" area (keys without the area prefix).
export default {
  clearCacheTitle: 'Clear Cache',
  clearCacheMessage: 'This will remove all cached scraping results.',
  // Clearing the logs asks first, like every other destructive action of the page.
  clearLogsMessage: 'This will delete all log files.',
  importTitle: 'Import Data',
  importMessage: 'This will import new data alongside existing data.',
} satisfies Record<string, string>;
