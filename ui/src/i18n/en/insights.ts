// English texts of the "insights" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
