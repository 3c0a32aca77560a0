// English texts of the "competitors" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
