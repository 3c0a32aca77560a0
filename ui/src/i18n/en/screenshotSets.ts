// English texts of the "screenshotSets" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
