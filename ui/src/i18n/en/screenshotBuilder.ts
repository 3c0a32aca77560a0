// English texts of the "screenshotBuilder" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
