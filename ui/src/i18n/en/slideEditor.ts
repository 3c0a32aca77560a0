// English texts of the "slideEditor" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
