// Placeholder until the page is built.
export default function CompetitorsPage() {
  return <div data-page="CompetitorsPage">CompetitorsPage</div>;
}
