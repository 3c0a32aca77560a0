// Placeholder until the page is built.
export default function ScreenshotsPage() {
  return <div data-page="ScreenshotsPage">ScreenshotsPage</div>;
}
