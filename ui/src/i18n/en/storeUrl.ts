// English texts of the "storeUrl" area (keys without the area prefix).
export default {
  title: 'Store URL Required',
  subtitlePlay: 'Google Play · Required for publishing',
  subtitleApple: 'App Store · Required for publishing',
  descriptionPlay:
    'Enter the Google Play Store URL for your app. This will be saved for all listings in this language group.',
  descriptionApple: 'Enter the App Store URL for your app. This will be saved for all listings in this language group.',
  label: 'Store URL',
  placeholderPlay: 'https://play.google.com/store/apps/details?id=com.example.app',
  placeholderApple: 'https://apps.apple.com/app/id123456789',
  saveAndPublish: 'Save & Publish',
  saved: 'Store URL saved for all listings in this group',
  saveFailed: 'Failed to save store URL: {0}',
} satisfies Record<string, string>;
