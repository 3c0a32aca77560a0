// The browser the program drives: what was detected, a custom path and headless mode.
import { Show } from 'solid-js';
import { Badge } from '../../components/Badge';
import { FormField } from '../../components/FormField';
import { IconCompass } from '../../components/icons';
import { TextInput } from '../../components/TextInput';
import { Toggle } from '../../components/Toggle';
import { useI18n } from '../../i18n';
import type { SettingsForm } from './form';
import { Card, hint, Row } from './parts';

export function BrowserCard(props: { form: SettingsForm; detected: string | null }) {
  const { t } = useI18n();
  const v = props.form.values;
  return (
    <Card id="browser" icon={<IconCompass size={18} />} title={t('settings.browserTitle')} description={t('settings.browserDescription')}>
      <Row id="detected" label={t('settings.autoDetected')} description={<span class="font-mono">{props.detected ?? t('settings.notFound')}</span>}>
        <Show when={props.detected} fallback={<Badge variant="red">{t('settings.missing')}</Badge>}>
          <Badge variant="emerald">{t('settings.found')}</Badge>
        </Show>
      </Row>
      <FormField label={t('settings.chromePath')}>
        <div class="flex flex-col gap-1.5">
          <TextInput
            id="settings-chrome-path"
            value={v.chromePath}
            placeholder={props.detected ?? '/path/to/chrome'}
            onInput={(value) => props.form.set('chromePath', value)}
          />
          <p class={hint}>{t('settings.chromePathHint')}</p>
        </div>
      </FormField>
      <div data-toggle="headless">
        <Toggle
          label={t('settings.headlessMode')}
          description={t('settings.headlessDescription')}
          checked={v.headless}
          onChange={(checked) => {
            props.form.set('headless', checked);
            void props.form.saveAll();
          }}
        />
      </div>
    </Card>
  );
}
