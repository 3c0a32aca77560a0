// English texts of the "expandMarket" area (keys without the area prefix).
export default {
  expandButton: 'Expand to Market',
  title: 'Expand to New Market',
  addLanguage: 'Add language',
  selectLanguage: 'Select a language',
  targetLanguage: 'Target Language',
  mode: 'Strategy',
  quickMode: 'Quick — Translate',
  quickModeDescription: 'AI-translate your existing listing to the target language. Fast, but not keyword-optimized.',
  optimizedMode: 'Optimized — Scan & Generate',
  optimizedModeDescription: 'Run a keyword scan for the target market, then generate a listing optimized for those keywords.',
  start: 'Start',
  translating: 'Translating listing...',
  scanning: 'Scanning keywords for target market...',
  generating: 'Generating optimized listing...',
  listingCreated: 'New listing created!',
  configureAiFirst: 'Configure AI provider in Settings first.',
} satisfies Record<string, string>;
