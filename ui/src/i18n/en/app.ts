// English texts of the "app" area (keys without the area prefix).
export default {
  title: 'Ostrel',
  subtitle: 'App Store Optimizer',
} satisfies Record<string, string>;
