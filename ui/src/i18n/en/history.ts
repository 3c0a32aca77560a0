// English texts of the "history" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
