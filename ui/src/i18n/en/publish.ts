// English texts of the "publish" area (keys without the area prefix).
export default {
  confirmTitle: 'Publish to Store',
  confirmDescription: 'Select the languages to publish. Text metadata will be updated for each selected language.',
  publishing: 'Publishing...',
  renderingScreenshots: 'Rendering screenshots...',
  languages: 'Languages',
  selectAll: 'Select all',
  includeScreenshots: 'Include screenshots',
  includeScreenshotsHint: 'Replace existing store screenshots with the latest from Ostrel',
  publish: 'Publish',
  noLanguagesSelected: 'Select at least one language.',
  screenshotSizes: 'Screenshot Sizes',
} satisfies Record<string, string>;
