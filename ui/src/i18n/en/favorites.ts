// English texts of the "favorites" area (keys without the area prefix).
export default {
  title: 'Favorites',
  removeSelected: 'Remove Selected',
  noFavorites: 'No Favorites Yet',
  noFavoritesHint: 'Star keywords from your scan results to save them here.',
  searchPlaceholder: 'Search favorites...',
} satisfies Record<string, string>;
