// English texts of the "screenshotSets" area (keys without the area prefix).
export default {
  title: 'Template Sets',
  subtitle: '{0} sets across {1} categories. Pick one to start.',
  sets: 'sets',
  slides: 'slides',
  useThisSet: 'Use this set',
} satisfies Record<string, string>;
