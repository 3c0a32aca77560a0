// Placeholder until the page is built.
export default function InsightsPage() {
  return <div data-page="InsightsPage">InsightsPage</div>;
}
