// English texts of the "createListing" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
