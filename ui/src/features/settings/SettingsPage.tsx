// Placeholder until the page is built.
export default function SettingsPage() {
  return <div data-page="SettingsPage">SettingsPage</div>;
}
