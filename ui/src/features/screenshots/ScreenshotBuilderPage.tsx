// Placeholder until the page is built.
export default function ScreenshotBuilderPage() {
  return <div data-page="ScreenshotBuilderPage">ScreenshotBuilderPage</div>;
}
