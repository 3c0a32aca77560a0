// English texts of the "nav" area (keys without the area prefix).
export default {
  research: 'Research',
  settings: 'Settings',
  insights: 'Insights',
  listings: 'Listings',
  competitors: 'Competitors',
  screenshots: 'Screenshots',
  expandSidebar: 'Expand sidebar',
  collapseSidebar: 'Collapse sidebar',
  collapse: 'Collapse',
} satisfies Record<string, string>;
