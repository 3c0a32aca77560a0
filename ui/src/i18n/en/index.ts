// The complete English dictionary: every key of every area, as "area.name".
import app from './app';
import nav from './nav';
import research from './research';
import settings from './settings';
import results from './results';
import history from './history';
import favorites from './favorites';
import analytics from './analytics';
import projects from './projects';
import scan from './scan';
import notFound from './notFound';
import confirm from './confirm';
import common from './common';
import rankTracker from './rankTracker';
import insights from './insights';
import competitors from './competitors';
import onboarding from './onboarding';
import listings from './listings';
import screenshots from './screenshots';
import screenshotBuilder from './screenshotBuilder';
import screenshotSets from './screenshotSets';
import createListing from './createListing';
import listingDetail from './listingDetail';
import publish from './publish';
import expandMarket from './expandMarket';
import slideEditor from './slideEditor';
import responsiveImage from './responsiveImage';
import storeUrl from './storeUrl';

const areas: Record<string, Record<string, string>> = {
  app,
  nav,
  research,
  settings,
  results,
  history,
  favorites,
  analytics,
  projects,
  scan,
  notFound,
  confirm,
  common,
  rankTracker,
  insights,
  competitors,
  onboarding,
  listings,
  screenshots,
  screenshotBuilder,
  screenshotSets,
  createListing,
  listingDetail,
  publish,
  expandMarket,
  slideEditor,
  responsiveImage,
  storeUrl,
};

export const en: Record<string, string> = {};
for (const [area, texts] of Object.entries(areas)) {
  for (const [name, text] of Object.entries(texts)) en[`${area}.${name}`] = text;
}
