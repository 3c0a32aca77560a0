// English texts of the "favorites" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
