import { render } from 'solid-js/web';
import App from './App';
import { appI18n } from './i18n';
import './index.css';

// The theme starts dark until the stored one is read.
document.documentElement.classList.add('dark');

// Outside the desktop window (tests, a plain browser) the page's state gets handles for tools.
if (!window.__OSTREL__) void import('./devtools/index');

// A stored language other than English loads its dictionary first, so the first paint is in it.
appI18n().ready.finally(() => render(() => <App />, document.getElementById('root')!));
