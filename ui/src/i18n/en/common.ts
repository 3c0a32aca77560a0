// English texts of the "common" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
