// The AI endpoint: provider preset, base URL with its rule, key, model, connection test and save.
import { createSignal, For, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button } from '../../components/Button';
import { FormField } from '../../components/FormField';
import { IconCpu } from '../../components/icons';
import { Select } from '../../components/Select';
import { TextInput } from '../../components/TextInput';
import { toast } from '../../components/toast';
import { useI18n } from '../../i18n';
import type { SettingsForm } from './form';
import { applyPreset, presetOf, PROVIDER_PRESETS, urlErrorKey } from './logic';
import { Card, errorText, hint, KeychainNote } from './parts';

const FAILED = 'Connection failed: ';

export function ConnectionCard(props: { form: SettingsForm }) {
  const { t } = useI18n();
  const v = props.form.values;
  const [urlError, setUrlError] = createSignal<string | null>(null);
  const [testing, setTesting] = createSignal(false);
  const isOllama = () => v.providerType === 'ollama';

  /** Checks the base URL and shows its error under the field; true when it is usable. */
  const checkUrl = () => {
    const key = urlErrorKey(v.apiBaseUrl);
    setUrlError(key);
    return key === null;
  };

  const choosePreset = (id: string) => {
    props.form.set({ ...applyPreset(id, v), providerType: id });
    checkUrl();
  };

  const save = async () => {
    if (!checkUrl()) {
      toast.error(t('settings.fixApiBaseUrl'));
      return;
    }
    if (v.modelName.trim() === '') {
      toast.error(t('settings.modelNameRequired'));
      return;
    }
    await props.form.saveAll();
    toast.success(t('settings.settingsSaved'));
  };

  const test = async () => {
    if (!checkUrl()) {
      toast.error(t('settings.fixApiBaseUrlFirst'));
      return;
    }
    setTesting(true);
    try {
      const text = await invoke<string>('cmd_test_ai_connection', {
        aiConfig: { api_base_url: v.apiBaseUrl, api_key: v.apiKey === '' ? null : v.apiKey, model_name: v.modelName },
      });
      toast.success(text);
    } catch (e) {
      // The back end's own failure text may already carry the prefix.
      const text = String(e);
      toast.error(text.startsWith(FAILED) ? text : FAILED + text);
    } finally {
      setTesting(false);
    }
  };

  return (
    <Card id="connection" icon={<IconCpu size={18} />} title={t('settings.connectionTitle')} description={t('settings.connectionDescription')}>
      <FormField label={t('settings.aiProvider')}>
        <Select aria-label={t('settings.aiProvider')} value={v.providerType} options={PROVIDER_PRESETS.map((p) => ({ value: p.id, label: p.label }))} onChange={choosePreset} />
      </FormField>

      <Show when={v.providerType === 'replicate'}>
        <div class="rounded-lg border border-[var(--c-link)]/30 bg-[var(--c-link-bg)] px-4 py-3 text-xs text-[var(--c-link)]" data-replicate-guide>
          <div class="mb-2 font-semibold">{t('settings.replicateGuideTitle')}</div>
          <ol class="flex flex-col gap-1">
            <For each={['settings.replicateStep1', 'settings.replicateStep2', 'settings.replicateStep3']}>
              {(key, i) => (
                <li class="flex gap-2">
                  <span class="font-mono font-semibold">{i() + 1}.</span>
                  <span>{t(key)}</span>
                </li>
              )}
            </For>
          </ol>
          <p class="mt-2 opacity-80">{t('settings.replicateNote')}</p>
        </div>
      </Show>

      <FormField label={t('settings.apiBaseUrl')}>
        <div class="flex flex-col gap-1.5">
          <TextInput
            id="settings-api-base-url"
            value={v.apiBaseUrl}
            placeholder="http://localhost:11434/v1"
            error={urlError() !== null}
            onInput={(value) => {
              props.form.set('apiBaseUrl', value);
              checkUrl();
            }}
          />
          <Show when={urlError()} fallback={<p class={hint}>{t('settings.apiBaseUrlHint')}</p>}>
            {(key) => (
              <p class={errorText} data-url-error>
                {t(key())}
              </p>
            )}
          </Show>
        </div>
      </FormField>

      <FormField label={t('settings.apiKey')}>
        <div class="flex flex-col gap-1.5">
          <TextInput
            id="settings-api-key"
            type="password"
            value={v.apiKey}
            placeholder={isOllama() ? t('settings.apiKeyOllamaPlaceholder') : presetOf(v.providerType).keyPlaceholder}
            onInput={(value) => props.form.set('apiKey', value)}
          />
          <p class={hint}>{isOllama() ? t('settings.apiKeyOllamaHint') : t('settings.apiKeyDefaultHint')}</p>
        </div>
      </FormField>

      <FormField label={t('settings.modelName')}>
        <TextInput id="settings-model-name" value={v.modelName} placeholder="llama3" onInput={(value) => props.form.set('modelName', value)} />
      </FormField>

      <KeychainNote title={t('settings.keychainSecurityTitle')} description={t('settings.keychainSecurityDescription')} />

      <div class="flex flex-wrap justify-end gap-2">
        <Button variant="secondary" size="sm" loading={testing()} onClick={test}>
          {t('settings.testConnection')}
        </Button>
        <Button size="sm" onClick={save}>
          {t('settings.saveSettings')}
        </Button>
      </div>
    </Card>
  );
}
