// English texts of the "storeUrl" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
