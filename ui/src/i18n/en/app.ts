// English texts of the "app" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
