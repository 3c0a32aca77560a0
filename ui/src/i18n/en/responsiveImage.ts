// English texts of the "responsiveImage" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
