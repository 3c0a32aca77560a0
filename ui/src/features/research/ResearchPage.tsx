// Placeholder until the page is built.
export default function ResearchPage() {
  return <div data-page="ResearchPage">ResearchPage</div>;
}
