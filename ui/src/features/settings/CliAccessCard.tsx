// Command-line access: the install row, the one-time-password switch and the registered clients.
// A new client's secret lives only in this component's memory until it is dismissed or the page
// is left; it is never logged or written anywhere.
import { createSignal, For, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button } from '../../components/Button';
import { IconCheck, IconCopy, IconKeyboard, IconTrash } from '../../components/icons';
import { IconButton } from '../../components/IconButton';
import { Toggle } from '../../components/Toggle';
import { toast } from '../../components/toast';
import { useI18n } from '../../i18n';
import type { SettingsForm } from './form';
import { otpLine } from './logic';
import { createNamedAction, NameField } from './namedAction';
import { Card, InlineConfirm, KeychainNote, Row } from './parts';
import type { CliClient, CreatedCliClient } from './types';

export function CliAccessCard(props: {
  form: SettingsForm;
  installed: boolean;
  setInstalled: (v: boolean) => void;
  clients: CliClient[];
  reloadClients: () => Promise<void>;
}) {
  const { t } = useI18n();
  const [installing, setInstalling] = createSignal(false);
  const [secret, setSecret] = createSignal<string | null>(null);
  const [confirming, setConfirming] = createSignal<number | null>(null);

  const install = async () => {
    setInstalling(true);
    try {
      const text = await invoke<string>('cmd_install_cli');
      props.setInstalled(true);
      toast.success(text);
    } catch (e) {
      toast.error(String(e));
    } finally {
      setInstalling(false);
    }
  };

  const client = createNamedAction({
    required: () => t('settings.clientNameRequired'),
    failurePrefix: 'Failed to create client: ',
    run: async (name) => {
      const created = await invoke<CreatedCliClient>('cmd_create_cli_client', { name });
      setSecret(created.secret);
      await props.reloadClients();
      toast.success(t('settings.clientCreated'));
    },
  });

  const revoke = async (id: number) => {
    try {
      await invoke('cmd_revoke_cli_client', { id });
      toast.success(t('settings.clientRevoked'));
      setConfirming(null);
      await props.reloadClients();
    } catch (e) {
      toast.error('Failed to revoke: ' + String(e));
    }
  };

  const copySecret = async () => {
    const s = secret();
    if (s === null) return;
    try {
      await navigator.clipboard.writeText(s);
      toast.success(t('settings.secretCopied'));
    } catch (e) {
      toast.error(String(e));
    }
  };

  return (
    <Card id="cli" icon={<IconKeyboard size={18} />} title={t('settings.cliAccessTitle')} description={t('settings.cliAccessDescription')}>
      <Row id="install" label={t('settings.installCli')} description={t('settings.installCliDescription')}>
        <Show
          when={props.installed}
          fallback={
            <Button size="sm" loading={installing()} onClick={install}>
              {t('settings.installCliButton')}
            </Button>
          }
        >
          <span class="flex items-center gap-1 text-xs font-medium text-[var(--c-accent)]" data-cli-installed>
            <IconCheck size={14} />
            {t('settings.cliInstalled')}
          </span>
        </Show>
      </Row>

      <div data-toggle="cli-auth">
        <Toggle
          label={t('settings.requireAuth')}
          description={t('settings.requireAuthDescription')}
          checked={props.form.values.cliAuthEnabled}
          onChange={(checked) => {
            props.form.set('cliAuthEnabled', checked);
            void props.form.saveAll();
          }}
        />
      </div>

      <Show when={props.form.values.cliAuthEnabled}>
        <div class="flex flex-col gap-3" data-cli-clients>
          <NameField action={client} id="settings-client-name" placeholder={t('settings.clientNamePlaceholder')} label={t('settings.generate')} />

          <Show when={secret()}>
            {(s) => (
              <div class="flex flex-col gap-2 rounded-lg border border-[var(--c-warn)]/40 bg-[var(--c-warn-bg)] p-3" data-secret-box>
                <div class="text-xs font-semibold text-[var(--c-warn)]">{t('settings.secretKeyCopyWarning')}</div>
                <div class="flex items-center gap-2">
                  <code class="min-w-0 flex-1 rounded-md bg-[var(--c-surface-input)] px-2 py-1.5 font-mono text-xs break-all text-[var(--c-fg)]" data-secret>
                    {s()}
                  </code>
                  <Button variant="secondary" size="sm" icon={<IconCopy size={14} />} onClick={copySecret}>
                    {t('settings.copy')}
                  </Button>
                </div>
                <p class="text-xs text-[var(--c-fg-muted)]">{otpLine(t('settings.otpInstructions'))}</p>
                <div>
                  <Button variant="secondary" size="sm" onClick={() => setSecret(null)}>
                    {t('settings.dismiss')}
                  </Button>
                </div>
              </div>
            )}
          </Show>

          <Show when={props.clients.length > 0} fallback={<p class="text-xs text-[var(--c-fg-hint)]">{t('settings.noClientsYet')}</p>}>
            <ul class="flex flex-col divide-y divide-[var(--c-edge-subtle)] rounded-lg border border-[var(--c-edge-subtle)]">
              <For each={props.clients}>
                {(client) => (
                  <li class="flex items-center justify-between gap-3 px-3 py-2" data-client={client.id}>
                    <div class="min-w-0">
                      <div class="truncate text-sm text-[var(--c-fg-secondary)]">{client.name}</div>
                      <div class="font-mono text-[0.6875rem] text-[var(--c-fg-hint)]">{client.created_at}</div>
                    </div>
                    <Show
                      when={confirming() === client.id}
                      fallback={
                        <IconButton
                          variant="danger"
                          title={t('settings.revokeClient')}
                          icon={<IconTrash size={16} />}
                          onClick={() => setConfirming(client.id)}
                        />
                      }
                    >
                      <InlineConfirm yes="Yes" no="No" onYes={() => revoke(client.id)} onNo={() => setConfirming(null)} />
                    </Show>
                  </li>
                )}
              </For>
            </ul>
          </Show>

          <KeychainNote title={t('settings.keychainSecurityTitle')} description={t('settings.cliKeychainDescription')} />
        </div>
      </Show>
    </Card>
  );
}
