// English texts of the "notFound" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
