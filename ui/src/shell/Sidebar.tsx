import { useLocation, useNavigate } from '@solidjs/router';
import { createSignal, For, Show, type JSX } from 'solid-js';
import { IconChart, IconChevronsLeft, IconDocument, IconPhoto, IconSearch, IconSettings, IconUsers } from '../components/icons';
import { useI18n } from '../i18n';
import { readLocal, writeLocal } from '../lib/storage';
import { ScanStore } from '../stores/scan';
import { Logo } from './Logo';
import { entryActive } from './rules';

const COLLAPSED_KEY = 'ostrel-sidebar-collapsed';

interface Entry {
  path: string;
  labelKey: string;
  icon: () => JSX.Element;
}

const MAIN: Entry[] = [
  { path: '/', labelKey: 'nav.research', icon: () => <IconSearch size={20} /> },
  { path: '/insights', labelKey: 'nav.insights', icon: () => <IconChart size={20} /> },
  { path: '/competitors', labelKey: 'nav.competitors', icon: () => <IconUsers size={20} /> },
  { path: '/listings', labelKey: 'nav.listings', icon: () => <IconDocument size={20} /> },
  { path: '/screenshots', labelKey: 'nav.screenshots', icon: () => <IconPhoto size={20} /> },
];
const SETTINGS: Entry = { path: '/settings', labelKey: 'nav.settings', icon: () => <IconSettings size={20} /> };

export default function Sidebar() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const [collapsed, setCollapsed] = createSignal(readLocal(COLLAPSED_KEY) === 'true');

  const toggle = () => {
    const next = !collapsed();
    setCollapsed(next);
    writeLocal(COLLAPSED_KEY, next ? 'true' : 'false');
  };

  const item = (e: Entry) => {
    const active = () => entryActive(e.path, location.pathname);
    const dot = () => (e.path === '/' ? ScanStore.status() : 'idle');
    return (
      <button
        type="button"
        aria-label={t(e.labelKey)}
        aria-current={active() ? 'page' : undefined}
        data-nav={e.path}
        class={`group relative flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium transition-colors ${
          active()
            ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
            : 'text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-fg)]'
        } ${collapsed() ? 'justify-center px-0' : ''}`}
        onClick={() => navigate(e.path)}
      >
        <span class="relative">
          {e.icon()}
          <Show when={dot() === 'running' || dot() === 'error'}>
            <span
              data-scan-dot={dot()}
              class={`absolute -top-0.5 -right-0.5 h-2 w-2 rounded-full ring-2 ring-[var(--c-surface-card)] ${
                dot() === 'running' ? 'animate-pulse bg-amber-400' : 'bg-red-500'
              }`}
            />
          </Show>
        </span>
        <Show
          when={!collapsed()}
          fallback={
            <span
              role="tooltip"
              class="pointer-events-none absolute left-full z-50 ml-2 rounded-md border border-[var(--c-edge)] bg-[var(--c-surface-card)] px-2 py-1 text-xs whitespace-nowrap text-[var(--c-fg)] opacity-0 shadow-lg transition-opacity group-hover:opacity-100"
            >
              {t(e.labelKey)}
            </span>
          }
        >
          <span class="truncate">{t(e.labelKey)}</span>
        </Show>
      </button>
    );
  };

  return (
    <aside
      data-collapsed={collapsed() ? 'true' : 'false'}
      class={`flex shrink-0 flex-col border-r border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] transition-[width] duration-200 ${
        collapsed() ? 'w-14' : 'w-56'
      }`}
    >
      <div class={`flex h-16 items-center gap-3 px-3 ${collapsed() ? 'justify-center' : ''}`}>
        <Logo size={32} />
        <Show when={!collapsed()}>
          <div class="min-w-0">
            <div class="truncate text-sm font-bold text-[var(--c-fg)]">{t('app.title')}</div>
            <div class="truncate text-[0.6875rem] text-[var(--c-fg-hint)]">{t('app.subtitle')}</div>
          </div>
        </Show>
      </div>
      <nav aria-label="Main navigation" class="flex flex-1 flex-col gap-1 px-2 py-2">
        <For each={MAIN}>{item}</For>
        <div class="mt-auto flex flex-col gap-1 border-t border-[var(--c-edge-subtle)] pt-2">
          {item(SETTINGS)}
          <button
            type="button"
            aria-label={collapsed() ? t('nav.expandSidebar') : t('nav.collapseSidebar')}
            data-collapse
            class={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm text-[var(--c-fg-hint)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-fg)] ${
              collapsed() ? 'justify-center px-0' : ''
            }`}
            onClick={toggle}
          >
            <IconChevronsLeft size={20} class={`transition-transform ${collapsed() ? 'rotate-180' : ''}`} />
            <Show when={!collapsed()}>
              <span>{t('nav.collapse')}</span>
            </Show>
          </button>
        </div>
      </nav>
    </aside>
  );
}
