// English texts of the "publish" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
