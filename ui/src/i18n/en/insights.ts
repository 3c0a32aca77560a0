// English texts of the "insights" area (keys without the area prefix).
export default {
  title: 'Insights',
  subtitle: 'Analytics overview and keyword rank tracking.',
  overview: 'Overview',
  rankTracker: 'Rank Tracker',
  allLanguages: 'All Languages',
} satisfies Record<string, string>;
