// English texts of the "results" area (keys without the area prefix).
export default {
  title: 'Keyword Opportunity Report',
  subtitle: 'Analyze keyword gaps and find golden opportunities across languages.',
  exportCSV: 'Export CSV',
  exportJSON: 'Export JSON',
  totalResults: 'Total Results',
  goldenOpportunities: 'Golden Opportunities',
  averageScore: 'Average Score',
  selected: 'selected',
  addToFavorites: 'Add to Favorites',
  filterKeyword: 'Filter by keyword...',
  filterLanguage: 'All Languages',
} satisfies Record<string, string>;
