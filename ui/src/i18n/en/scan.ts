// English texts of the "scan" area (keys without the area prefix).
export default {
} satisfies Record<string, string>;
