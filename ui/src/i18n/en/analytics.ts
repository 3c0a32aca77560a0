// English texts of the "analytics" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
