// English texts of the "nav" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
