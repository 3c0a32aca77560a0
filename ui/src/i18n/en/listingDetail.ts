// English texts of the "listingDetail" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
