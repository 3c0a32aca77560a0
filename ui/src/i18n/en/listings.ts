// English texts of the "listings" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
