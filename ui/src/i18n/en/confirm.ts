// English texts of the "confirm" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
