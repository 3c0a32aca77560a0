// English texts of the "settings" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
