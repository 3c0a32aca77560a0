// The settings page: the connection, store keys and preferences on the left; the browser,
// command-line access, data, feedback and about on the right. All of its state starts afresh
// each time the page is shown.
import { createSignal, onMount, Show } from 'solid-js';
import { appVersion, invoke } from '../../bridge';
import { PageHeader } from '../../components/PageHeader';
import { useI18n } from '../../i18n';
import { SettingsStore } from '../../stores/settings';
import { AiUsagePanel } from './AiUsagePanel';
import { BrowserCard } from './BrowserCard';
import { CliAccessCard } from './CliAccessCard';
import { ConnectionCard } from './ConnectionCard';
import { BackupCard, CacheCard, loadCacheCount, loadLogsSize, LogsCard } from './DataCards';
import { AboutCard, FeedbackCard } from './FeedbackAboutCards';
import { createSettingsForm, type SettingsForm } from './form';
import { Section } from './parts';
import { AppearanceCard, LanguageCard, UpdatesCard } from './PreferencesCards';
import { ProjectsCard } from './ProjectsCard';
import { EMPTY_STATUS, loadCredentialStatus, StoreCredentialsCard } from './StoreCredentialsCard';
import type { CliClient, CliInstallStatus, StoreCredentialStatus } from './types';

export default function SettingsPage() {
  const { t } = useI18n();
  const [form, setForm] = createSignal<SettingsForm | null>(null);
  const [status, setStatus] = createSignal<StoreCredentialStatus>(EMPTY_STATUS);
  const [logsSize, setLogsSize] = createSignal('...');
  const [cacheCount, setCacheCount] = createSignal(0);
  const [clients, setClients] = createSignal<CliClient[]>([]);
  const [installed, setInstalled] = createSignal(false);
  const [detected, setDetected] = createSignal<string | null>(null);
  const [version, setVersion] = createSignal('');

  const reloadStatus = () => loadCredentialStatus(setStatus);
  const reloadLogsSize = () => loadLogsSize(setLogsSize);
  const reloadClients = () =>
    invoke<CliClient[]>('cmd_list_cli_clients').then(
      (list) => void setClients(list),
      () => {},
    );

  onMount(async () => {
    setForm(createSettingsForm(await SettingsStore.load()));
    void reloadLogsSize();
    void loadCacheCount(setCacheCount);
    void reloadClients();
    void reloadStatus();
    await invoke<CliInstallStatus>('cmd_get_cli_install_status').then((s) => setInstalled(s.installed), () => {});
    await invoke<string | null>('cmd_detect_chrome').then((p) => setDetected(p || null), () => {});
    await appVersion().then(setVersion, () => {});
  });

  return (
    <div data-page="SettingsPage" class="p-4 md:p-6 lg:p-8">
      <PageHeader title={t('settings.title')} subtitle={t('settings.subtitle')} />
      <Show when={form()}>
        {(f) => (
          <div class="grid grid-cols-1 gap-8 xl:grid-cols-2">
            <div class="flex min-w-0 flex-col gap-8" data-column="left">
              <Section id="connection" label={t('settings.sectionConnection')}>
                <ConnectionCard form={f()} />
              </Section>
              <Section id="store-credentials" label={t('settings.sectionStoreCredentials')}>
                <StoreCredentialsCard status={status()} reload={reloadStatus} />
              </Section>
              <Section id="preferences" label={t('settings.sectionPreferences')}>
                <AppearanceCard />
                <LanguageCard />
                <UpdatesCard />
              </Section>
            </div>
            <div class="flex min-w-0 flex-col gap-8" data-column="right">
              <Section id="browser" label={t('settings.sectionBrowser')}>
                <BrowserCard form={f()} detected={detected()} />
              </Section>
              <Section id="cli" label={t('settings.sectionCliAccess')}>
                <CliAccessCard
                  form={f()}
                  installed={installed()}
                  setInstalled={setInstalled}
                  clients={clients()}
                  reloadClients={reloadClients}
                />
              </Section>
              <Section id="data" label={t('settings.sectionData')}>
                <LogsCard size={logsSize()} reloadSize={reloadLogsSize} />
                <CacheCard form={f()} count={cacheCount()} setCount={setCacheCount} />
                <AiUsagePanel />
                <BackupCard />
                <ProjectsCard />
              </Section>
              <Section id="feedback" label={t('settings.sectionFeedback')}>
                <FeedbackCard />
              </Section>
              <Section id="about" label={t('settings.sectionAbout')}>
                <AboutCard version={version()} />
              </Section>
            </div>
          </div>
        )}
      </Show>
    </div>
  );
}
