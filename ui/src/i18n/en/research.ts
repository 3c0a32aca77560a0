// English texts of the "research" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
