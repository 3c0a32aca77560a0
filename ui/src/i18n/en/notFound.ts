// English texts of the "notFound" area (keys without the area prefix).
export default {
  title: 'Page Not Found',
  message: "The page you're looking for doesn't exist.",
  backToHome: 'Back to Home',
} satisfies Record<string, string>;
