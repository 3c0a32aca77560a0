// Placeholder until the page is built.
export default function ListingDetailPage() {
  return <div data-page="ListingDetailPage">ListingDetailPage</div>;
}
