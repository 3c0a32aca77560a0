// English texts of the "rankTracker" area (keys without the area prefix).
export default {
  loadingMovers: 'Loading top movers...',
  improving: 'Improving',
  declining: 'Declining',
  noImproving: 'No improving keywords found.',
  noDeclining: 'No declining keywords found.',
  loadingHistory: 'Loading rank history...',
  noHistory: 'No history found for this keyword combination.',
  scoreTrend: 'Score Trend',
  dataPoints: 'data point',
  dataPointsPlural: 'data points',
  date: 'Date',
  score: 'Score',
  change: 'Change',
} satisfies Record<string, string>;
