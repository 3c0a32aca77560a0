// Asks for the app's store URL when the listing has none to publish with, and saves it for the
// whole listing group (or, for a listing in no group, for that listing alone).
import { createSignal, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button, FormField, TextInput, toast } from '../../components';
import { fill, useI18n } from '../../i18n';
import { DialogFrame } from './Dialog';
import type { StoreListing } from './types';

export default function StoreUrlDialog(props: {
  open: boolean;
  store: string;
  listingGroupId: number;
  listingId: number;
  saved: (url: string) => void;
  cancel: () => void;
}) {
  const { t } = useI18n();
  const [url, setUrl] = createSignal('');
  const [saving, setSaving] = createSignal(false);
  const play = () => props.store === 'google_play';

  const save = async () => {
    const text = url().trim();
    if (!text || saving()) return;
    setSaving(true);
    try {
      if (props.listingGroupId > 0) {
        await invoke('cmd_update_group_app_url', { listingGroupId: props.listingGroupId, appUrl: text });
      } else {
        // Group 0 is no group: the group-wide update would reach every listing without one.
        const stored = await invoke<StoreListing>('cmd_get_listing_by_id', { id: props.listingId });
        await invoke('cmd_save_listing', { listing: { ...stored, app_url: text } });
      }
      toast.success(t('storeUrl.saved'));
      props.saved(text);
    } catch (e) {
      toast.error(fill(t('storeUrl.saveFailed'), String(e)));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Show when={props.open}>
      <DialogFrame
        title={t('storeUrl.title')}
        subtitle={play() ? t('storeUrl.subtitlePlay') : t('storeUrl.subtitleApple')}
        footer={
          <>
            <Button variant="secondary" onClick={() => props.cancel()}>
              {t('common.cancel')}
            </Button>
            <Button disabled={!url().trim() || saving()} loading={saving()} onClick={save}>
              {t('storeUrl.saveAndPublish')}
            </Button>
          </>
        }
      >
        <p class="text-sm text-[var(--c-fg-muted)]">{play() ? t('storeUrl.descriptionPlay') : t('storeUrl.descriptionApple')}</p>
        <FormField label={t('storeUrl.label')} class="mt-4">
          <TextInput
            value={url()}
            onInput={setUrl}
            autofocus
            placeholder={play() ? t('storeUrl.placeholderPlay') : t('storeUrl.placeholderApple')}
            aria-label={t('storeUrl.label')}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void save();
            }}
          />
        </FormField>
      </DialogFrame>
    </Show>
  );
}
