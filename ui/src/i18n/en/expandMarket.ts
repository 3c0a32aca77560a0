// English texts of the "expandMarket" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
