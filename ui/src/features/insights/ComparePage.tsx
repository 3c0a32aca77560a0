// Placeholder until the page is built.
export default function ComparePage() {
  return <div data-page="ComparePage">ComparePage</div>;
}
