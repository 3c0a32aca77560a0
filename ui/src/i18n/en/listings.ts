// English texts of the "listings" area (keys without the area prefix).
export default {
  title: 'Listings',
  subtitle: 'Manage your app store listings.',
  createListing: 'Create Listing',
  noListings: 'No listings yet',
  noListingsDescription: 'Create your first AI-powered app store listing.',
  deleteListing: 'Delete Listing',
  deleteListingMessage: 'This will permanently delete this listing and all its content.',
} satisfies Record<string, string>;
