// Placeholder until the page is built.
export default function ScreenshotSetsPage() {
  return <div data-page="ScreenshotSetsPage">ScreenshotSetsPage</div>;
}
