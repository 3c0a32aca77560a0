// Placeholder until the page is built.
export default function ListingsPage() {
  return <div data-page="ListingsPage">ListingsPage</div>;
}
