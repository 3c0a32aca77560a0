// Placeholder until the page is built.
export default function ScanPage() {
  return <div data-page="ScanPage">ScanPage</div>;
}
