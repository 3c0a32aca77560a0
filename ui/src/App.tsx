// Routes over history paths; every page is its own chunk, loaded when first shown.
import { Navigate, Route, Router } from '@solidjs/router';
import { lazy } from 'solid-js';
import { I18nProvider } from './i18n';
import AppLayout from './shell/AppLayout';
import NotFoundPage from './shell/NotFoundPage';

const ResearchPage = lazy(() => import('./features/research/ResearchPage'));
const ScanPage = lazy(() => import('./features/research/ScanPage'));
const ComparePage = lazy(() => import('./features/insights/ComparePage'));
const InsightsPage = lazy(() => import('./features/insights/InsightsPage'));
const CompetitorsPage = lazy(() => import('./features/insights/CompetitorsPage'));
const SettingsPage = lazy(() => import('./features/settings/SettingsPage'));
const ListingsPage = lazy(() => import('./features/listings/ListingsPage'));
const ListingDetailPage = lazy(() => import('./features/listings/ListingDetailPage'));
const ScreenshotsPage = lazy(() => import('./features/screenshots/ScreenshotsPage'));
const ScreenshotSetsPage = lazy(() => import('./features/screenshots/ScreenshotSetsPage'));
const ScreenshotBuilderPage = lazy(() => import('./features/screenshots/ScreenshotBuilderPage'));

export default function App() {
  return (
    <I18nProvider>
      <Router root={AppLayout}>
        <Route path="/" component={ResearchPage} />
        <Route path="/settings" component={SettingsPage} />
        <Route path="/history" component={() => <Navigate href="/" />} />
        <Route path="/insights" component={InsightsPage} />
        <Route path="/competitors" component={CompetitorsPage} />
        <Route path="/listings" component={ListingsPage} />
        <Route path="/listings/:id" component={ListingDetailPage} />
        <Route path="/listing-builder" component={() => <Navigate href="/listings" />} />
        <Route path="/screenshots" component={ScreenshotsPage} />
        <Route path="/screenshot-sets" component={ScreenshotSetsPage} />
        <Route path="/screenshot-builder/:id?" component={ScreenshotBuilderPage} />
        <Route path="/scan/:scanId" component={ScanPage} />
        <Route path="/results/:scanId" component={() => <Navigate href="/history" />} />
        <Route path="/results" component={() => <Navigate href="/history" />} />
        <Route path="/analytics" component={() => <Navigate href="/insights" />} />
        <Route path="/rank-tracker" component={() => <Navigate href="/insights" />} />
        <Route path="/favorites" component={() => <Navigate href="/history" />} />
        <Route path="/compare/:idA/:idB" component={ComparePage} />
        <Route path="/projects" component={() => <Navigate href="/" />} />
        <Route path="*404" component={NotFoundPage} />
      </Router>
    </I18nProvider>
  );
}
