// Every store listing as a card: open, delete, send its texts to a keyword scan, or create one
// with the AI model (also opened from a scan's results through ?create=true&projectId&scanId).
import { useNavigate, useSearchParams } from '@solidjs/router';
import { createSignal, For, onMount, Show } from 'solid-js';
import { invoke } from '../../bridge';
import {
  Badge,
  Button,
  ConfirmDialog,
  EmptyState,
  IconButton,
  IconPlus,
  IconSearch,
  IconTrash,
  LoadingState,
  PageHeader,
  toast,
} from '../../components';
import { useI18n } from '../../i18n';
import CreateListingDialog from './CreateListingDialog';
import { formatListingDate, scanIdeaHref, storeLabel } from './logic';
import type { ListingSummary, StoreListing } from './types';

const intOf = (v: string | string[] | undefined): number => {
  const n = parseInt(String(Array.isArray(v) ? v[0] : v ?? ''), 10);
  return Number.isFinite(n) ? n : 0;
};

export default function ListingsPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [listings, setListings] = createSignal<ListingSummary[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [deleteCandidate, setDeleteCandidate] = createSignal<number | null>(null);
  const [createOpen, setCreateOpen] = createSignal(false);
  const [prefillScanId, setPrefillScanId] = createSignal(0);
  const [prefillProjectId, setPrefillProjectId] = createSignal(0);

  onMount(async () => {
    if (params.create === 'true') {
      setPrefillScanId(intOf(params.scanId));
      setPrefillProjectId(intOf(params.projectId));
      setCreateOpen(true);
      setParams({ create: undefined, projectId: undefined, scanId: undefined }, { replace: true });
    }
    try {
      setListings(await invoke<ListingSummary[]>('cmd_get_all_listings'));
    } catch (e) {
      toast.error(`Failed to load listings: ${e}`);
    } finally {
      setLoading(false);
    }
  });

  const confirmDelete = async () => {
    const id = deleteCandidate();
    if (id === null) return;
    try {
      await invoke('cmd_delete_listing', { id });
      setListings((list) => list.filter((l) => l.id !== id));
      toast.success('Listing deleted.');
    } catch (e) {
      toast.error(`Delete failed: ${e}`);
    } finally {
      setDeleteCandidate(null);
    }
  };

  const openCreate = () => {
    setPrefillScanId(0);
    setPrefillProjectId(0);
    setCreateOpen(true);
  };

  const createButton = () => (
    <Button icon={<IconPlus size={16} />} onClick={openCreate}>
      {t('listings.createListing')}
    </Button>
  );

  return (
    <div data-page="ListingsPage" class="p-4 md:p-6 lg:p-8">
      <PageHeader title={t('listings.title')} subtitle={t('listings.subtitle')} actions={createButton()} />
      <Show when={!loading()} fallback={<LoadingState />}>
        <Show
          when={listings().length > 0}
          fallback={
            <EmptyState
              title={t('listings.noListings')}
              description={t('listings.noListingsDescription')}
              action={createButton()}
            />
          }
        >
          <div class="mt-6 grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-4">
            <For each={listings()}>
              {(l) => (
                <div
                  data-listing-card={l.id}
                  role="link"
                  tabIndex={0}
                  class="group relative cursor-pointer rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4 transition hover:border-[var(--c-edge-hover)]"
                  onClick={() => navigate(`/listings/${l.id}`)}
                  onKeyDown={(e) => e.key === 'Enter' && navigate(`/listings/${l.id}`)}
                >
                  <div class="flex items-start justify-between gap-2">
                    <div class="min-w-0">
                      <h3 class="truncate font-semibold text-[var(--c-fg)]">{l.app_name || t('listingDetail.untitled')}</h3>
                      <p class="font-mono text-xs text-[var(--c-fg-faint)]">#{l.id}</p>
                    </div>
                    <div class="flex gap-1 opacity-0 transition group-hover:opacity-100 group-focus-within:opacity-100">
                      <IconButton
                        title={t('listingDetail.scanKeywords')}
                        variant="success"
                        icon={<IconSearch size={16} />}
                        onClick={(e) => {
                          e.stopPropagation();
                          navigate(scanIdeaHref([l.app_name, l.description], l.language));
                        }}
                      />
                      <IconButton
                        title={t('common.delete')}
                        variant="danger"
                        icon={<IconTrash size={16} />}
                        onClick={(e) => {
                          e.stopPropagation();
                          setDeleteCandidate(l.id);
                        }}
                      />
                    </div>
                  </div>
                  <div class="mt-2 flex items-center gap-2">
                    <Badge variant={l.store === 'google_play' ? 'green' : 'blue'}>{storeLabel(l.store)}</Badge>
                    <span class="font-mono text-xs text-[var(--c-fg-muted)]">{l.language.toUpperCase()}</span>
                  </div>
                  <Show when={l.description}>
                    <p class="mt-2 line-clamp-2 text-sm text-[var(--c-fg-muted)]">{l.description}</p>
                  </Show>
                  <Show when={l.app_url}>
                    <p class="mt-1 truncate text-xs text-[var(--c-link)]">{l.app_url}</p>
                  </Show>
                  <p class="mt-3 text-xs text-[var(--c-fg-faint)]">{formatListingDate(l.updated_at)}</p>
                </div>
              )}
            </For>
          </div>
        </Show>
      </Show>
      <ConfirmDialog
        isOpen={deleteCandidate() !== null}
        title={t('listings.deleteListing')}
        message={t('listings.deleteListingMessage')}
        onConfirm={confirmDelete}
        onCancel={() => setDeleteCandidate(null)}
      />
      <Show when={createOpen()}>
        <CreateListingDialog
          prefillProjectId={prefillProjectId()}
          prefillScanId={prefillScanId()}
          onClose={() => setCreateOpen(false)}
          onCreated={(listing: StoreListing) => {
            setCreateOpen(false);
            navigate(`/listings/${listing.id}`);
          }}
        />
      </Show>
    </div>
  );
}
