// Publishing keys for both stores. The key files' texts are held only until they are handed to
// the save commands; what is stored comes back as masked hints, never in clear.
import { createSignal, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { FormField } from '../../components/FormField';
import { IconCheck, IconRocket, IconUpload } from '../../components/icons';
import { TextInput } from '../../components/TextInput';
import { toast } from '../../components/toast';
import { useI18n } from '../../i18n';
import { Card, hint, KeychainNote } from './parts';
import type { StoreCredentialStatus } from './types';

export const EMPTY_STATUS: StoreCredentialStatus = {
  play_store_configured: false,
  apple_store_configured: false,
  play_store_hint: '',
  apple_key_id_hint: '',
  apple_issuer_id_hint: '',
};

export function loadCredentialStatus(set: (s: StoreCredentialStatus) => void): Promise<void> {
  return invoke<StoreCredentialStatus>('cmd_get_store_credential_status').then(set, () => {});
}

/** Opens a file chooser; onFile runs with the chosen file, not at all when the user cancels. */
export function chooseFile(accept: string, onFile: (file: File) => void) {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accept;
  input.style.display = 'none';
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.remove();
    if (file) onFile(file);
  });
  input.addEventListener('cancel', () => input.remove());
  document.body.append(input);
  input.click();
}

function StatusBadge(props: { configured: boolean; yes: string; no: string }) {
  return (
    <span data-configured={props.configured ? 'yes' : 'no'}>
      <Show when={props.configured} fallback={<Badge variant="neutral">{props.no}</Badge>}>
        <Badge variant="emerald" icon={<IconCheck size={12} />}>
          {props.yes}
        </Badge>
      </Show>
    </span>
  );
}

function HintBox(props: { rows: Array<[string, string]>; onRemove: () => void; removeLabel: string; id: string }) {
  return (
    <div class="flex items-center justify-between gap-3 rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface)] px-3 py-2" data-hints={props.id}>
      <div class="flex min-w-0 flex-col gap-0.5">
        {props.rows.map(([label, value]) => (
          <div class="text-xs">
            <span class="text-[var(--c-fg-hint)]">{label}: </span>
            <span class="font-mono break-all text-[var(--c-fg-secondary)]">{value}</span>
          </div>
        ))}
      </div>
      <Button variant="danger" size="sm" onClick={props.onRemove}>
        {props.removeLabel}
      </Button>
    </div>
  );
}

export function StoreCredentialsCard(props: { status: StoreCredentialStatus; reload: () => Promise<void> }) {
  const { t } = useI18n();
  const [playKey, setPlayKey] = createSignal('');
  const [playFileName, setPlayFileName] = createSignal('');
  const [issuerId, setIssuerId] = createSignal('');
  const [keyId, setKeyId] = createSignal('');
  const [p8Key, setP8Key] = createSignal('');
  const [saving, setSaving] = createSignal(false);

  const applePending = () => p8Key() !== '' || issuerId() !== '' || keyId() !== '';
  const nothingPending = () => playKey() === '' && !applePending();

  const save = async () => {
    setSaving(true);
    try {
      if (playKey() !== '') {
        await invoke('cmd_save_play_store_credential', { jsonKey: playKey() });
        setPlayKey('');
        setPlayFileName('');
      }
      if (applePending()) {
        await invoke('cmd_save_apple_store_credential', { issuerId: issuerId(), keyId: keyId(), p8Key: p8Key() });
        setIssuerId('');
        setKeyId('');
        setP8Key('');
      }
      toast.success(t('settings.credentialsSaved'));
      await props.reload();
    } catch (e) {
      toast.error(String(e));
    } finally {
      setSaving(false);
    }
  };

  const removePlay = async () => {
    try {
      await invoke('cmd_delete_play_store_credential');
      toast.success(t('settings.playStoreRemoved'));
      setPlayKey('');
      setPlayFileName('');
      await props.reload();
    } catch (e) {
      toast.error(String(e));
    }
  };

  const removeApple = async () => {
    try {
      await invoke('cmd_delete_apple_store_credential');
      toast.success(t('settings.appleRemoved'));
      await props.reload();
    } catch (e) {
      toast.error(String(e));
    }
  };

  return (
    <Card id="store-credentials" icon={<IconRocket size={18} />} title={t('settings.storeCredentials')} description={t('settings.storeCredentialsDescription')}>
      <div class="flex flex-col gap-3" data-block="play">
        <div class="flex items-start justify-between gap-3">
          <div>
            <div class="text-sm font-medium text-[var(--c-fg-secondary)]">{t('settings.playStoreCredentials')}</div>
            <div class={hint}>{t('settings.playStoreDescription')}</div>
          </div>
          <StatusBadge
            configured={props.status.play_store_configured}
            yes={t('settings.playStoreConfigured')}
            no={t('settings.playStoreNotConfigured')}
          />
        </div>
        <Show when={props.status.play_store_configured}>
          <HintBox
            id="play"
            rows={[[t('settings.playStoreHint'), props.status.play_store_hint]]}
            removeLabel={t('settings.playStoreRemove')}
            onRemove={removePlay}
          />
        </Show>
        <div class="flex min-w-0 items-center gap-3">
          <Button
            variant="secondary"
            size="sm"
            icon={<IconUpload size={14} />}
            onClick={() =>
              chooseFile('.json', (file) => {
                void file.text().then((text) => {
                  setPlayKey(text);
                  setPlayFileName(file.name);
                });
              })
            }
          >
            {t('settings.playStoreUploadKey')}
          </Button>
          <Show when={playFileName()}>
            <span class="truncate font-mono text-xs text-[var(--c-fg-muted)]" data-play-file>
              {playFileName()}
            </span>
          </Show>
        </div>
      </div>

      <div class="border-t border-[var(--c-edge-subtle)]" />

      <div class="flex flex-col gap-3" data-block="apple">
        <div class="flex items-start justify-between gap-3">
          <div>
            <div class="text-sm font-medium text-[var(--c-fg-secondary)]">{t('settings.appleStoreCredentials')}</div>
            <div class={hint}>{t('settings.appleStoreDescription')}</div>
          </div>
          <StatusBadge
            configured={props.status.apple_store_configured}
            yes={t('settings.appleStoreConfigured')}
            no={t('settings.appleStoreNotConfigured')}
          />
        </div>
        <Show
          when={props.status.apple_store_configured}
          fallback={
            <div class="flex flex-col gap-3">
              <div class="grid gap-3 sm:grid-cols-2">
                <FormField label={t('settings.appleIssuerId')}>
                  <TextInput id="settings-apple-issuer" size="sm" value={issuerId()} placeholder={t('settings.appleIssuerIdPlaceholder')} onInput={setIssuerId} />
                </FormField>
                <FormField label={t('settings.appleKeyId')}>
                  <TextInput id="settings-apple-key-id" size="sm" value={keyId()} placeholder={t('settings.appleKeyIdPlaceholder')} onInput={setKeyId} />
                </FormField>
              </div>
              <FormField label={t('settings.appleP8Key')}>
                <div class="flex items-center gap-3">
                  <Button
                    variant="secondary"
                    size="sm"
                    icon={<IconUpload size={14} />}
                    onClick={() => chooseFile('.p8', (file) => void file.text().then(setP8Key))}
                  >
                    {t('settings.appleUploadP8')}
                  </Button>
                  <Show when={p8Key() !== ''}>
                    <span class="flex items-center gap-1 text-xs text-[var(--c-accent)]" data-p8-loaded>
                      <IconCheck size={14} />
                      {t('settings.appleP8Loaded')}
                    </span>
                  </Show>
                </div>
              </FormField>
            </div>
          }
        >
          <HintBox
            id="apple"
            rows={[
              [t('settings.appleKeyId'), props.status.apple_key_id_hint],
              [t('settings.appleIssuerId'), props.status.apple_issuer_id_hint],
            ]}
            removeLabel={t('settings.appleRemove')}
            onRemove={removeApple}
          />
        </Show>
      </div>

      <KeychainNote title={t('settings.keychainSecurityTitle')} description={t('settings.keychainSecurityDescription')} />

      <div class="flex justify-end">
        <Button size="sm" loading={saving()} disabled={nothingPending()} onClick={save}>
          {t('settings.saveCredentials')}
        </Button>
      </div>
    </Card>
  );
}
