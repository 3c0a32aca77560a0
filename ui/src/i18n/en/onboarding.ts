// English texts of the "onboarding" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
