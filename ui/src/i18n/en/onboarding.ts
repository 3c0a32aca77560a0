// English texts of the "onboarding" area (keys without the area prefix).
export default {
  welcome: 'Welcome to Ostrel',
  welcomeDescription:
    'Find the keywords your app can win in every store and language, then turn them into listings and screenshots.',
  getStarted: 'Get Started',
  howItWorks: 'How Ostrel works',
  howItWorksSubtitle: 'Three steps from an idea to a store-ready listing.',
  stepResearchTitle: 'Research Keywords',
  stepResearchDescription: 'Describe your app idea and scan both stores for keywords with room to rank.',
  stepListingsTitle: 'Create Listings',
  stepListingsDescription: 'Write store listings around your best keywords with an AI model, in any language.',
  stepScreenshotsTitle: 'Design Screenshots',
  stepScreenshotsDescription: 'Build store screenshots from templates and export them in every required size.',
  connectAiModel: 'Connect an AI model',
  connectAiModelDescription: 'Ostrel uses an AI model to brainstorm keywords and write listings. You can change this later in Settings.',
  localAi: 'Local AI (Ollama)',
  recommended: 'Recommended',
  localAiDescription: 'Free and private: runs on your computer with Ollama and the gemma3:4b model.',
  cloudApi: 'Cloud API',
  cloudApiDescription: 'Use an OpenAI-compatible service with your own API key.',
} satisfies Record<string, string>;
