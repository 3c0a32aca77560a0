// English texts of the "projects" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
