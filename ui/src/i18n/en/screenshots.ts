// English texts of the "screenshots" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
