// English texts of the "analytics" area (keys without the area prefix).
export default {
  totalScans: 'Total Scans',
  totalKeywords: 'Total Keywords',
  avgScore: 'Avg Score',
  languages: 'Languages',
  topKeywords: 'Top Keywords by Avg Score',
  scoreDistribution: 'Score Distribution',
  languageDistribution: 'Language Distribution',
  highOpportunity: 'High opportunity',
  mediumOpportunity: 'Medium opportunity',
  lowOpportunity: 'Low opportunity',
  high: 'High (70+)',
  medium: 'Medium (40-69)',
  low: 'Low (<40)',
} satisfies Record<string, string>;
