// English texts of the "rankTracker" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
