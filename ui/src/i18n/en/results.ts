// English texts of the "results" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
