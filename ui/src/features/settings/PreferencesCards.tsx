// Theme, interface language and updates.
import { createSignal, Match, Switch } from 'solid-js';
import { Button } from '../../components/Button';
import { FormField } from '../../components/FormField';
import { IconGlobe, IconRefresh, IconSparkles } from '../../components/icons';
import { Select } from '../../components/Select';
import { toast } from '../../components/toast';
import { fill, UI_LOCALES, useI18n, type Locale } from '../../i18n';
import { ThemeStore, type Theme } from '../../stores/theme';
import { Card, hint } from './parts';

export function AppearanceCard() {
  const { t } = useI18n();
  return (
    <Card id="appearance" icon={<IconSparkles size={18} />} title={t('settings.appearance')} description={t('settings.appearanceDescription')}>
      <FormField label={t('settings.theme')}>
        <div class="flex flex-col gap-1.5" data-theme-select>
          <Select
            aria-label={t('settings.theme')}
            value={ThemeStore.theme()}
            options={[
              { value: 'light', label: t('settings.themeLight') },
              { value: 'dark', label: t('settings.themeDark') },
              { value: 'system', label: t('settings.themeSystem') },
            ]}
            onChange={(value) => void ThemeStore.setTheme(value as Theme)}
          />
          <p class={hint}>{t('settings.themeNote')}</p>
        </div>
      </FormField>
    </Card>
  );
}

export function LanguageCard() {
  const { t, locale, setLocale } = useI18n();
  return (
    <Card id="language" icon={<IconGlobe size={18} />} title={t('settings.language')} description={t('settings.languageDescription')}>
      <FormField label={t('settings.displayLanguage')}>
        <div class="flex flex-col gap-1.5" data-language-select>
          <Select
            aria-label={t('settings.displayLanguage')}
            value={locale()}
            options={UI_LOCALES.map((l) => ({ value: l.code, label: l.name }))}
            onChange={(value) => setLocale(value as Locale)}
          />
          <p class={hint}>{t('settings.languageChangeNote')}</p>
        </div>
      </FormField>
    </Card>
  );
}

/** The updater client is a chunk of its own, fetched only when asked. */
const loadUpdater = () => import('../../shell/updater');

type UpdateState = 'idle' | 'checking' | 'available' | 'up-to-date' | 'installing' | 'error';

export function UpdatesCard() {
  const { t } = useI18n();
  const [state, setState] = createSignal<UpdateState>('idle');
  const [available, setAvailable] = createSignal('');

  const check = async () => {
    setState('checking');
    try {
      const update = await (await loadUpdater()).check();
      if (update) {
        setAvailable(update.version);
        setState('available');
        toast.success(fill(t('settings.updateAvailable'), update.version));
      } else {
        setState('up-to-date');
        toast.success(t('settings.updateLatestVersion'));
      }
    } catch {
      setState('error');
      toast.error(t('settings.updateCheckFailed'));
    }
  };

  const install = async () => {
    setState('installing');
    try {
      const updater = await loadUpdater();
      if (await updater.check()) await updater.downloadAndInstall();
      // Nothing to install after all: leave the busy state rather than spin for ever.
      else setState('up-to-date');
    } catch {
      setState('error');
      toast.error(t('settings.updateInstallFailed'));
    }
  };

  const status = () => {
    switch (state()) {
      case 'up-to-date':
        return t('settings.versionLatest');
      case 'available':
        return fill(t('settings.versionAvailable'), available());
      case 'error':
        return t('settings.versionCheckError');
      default:
        return t('settings.versionCurrent');
    }
  };

  return (
    <Card id="updates" icon={<IconRefresh size={18} />} title={t('settings.appUpdates')} description={t('settings.appUpdatesDescription')}>
      <div class="flex flex-wrap items-center justify-between gap-3">
        <div>
          <div class="text-sm font-medium text-[var(--c-fg-secondary)]">{t('settings.version')}</div>
          <div class={`${hint} ${state() === 'error' ? 'text-[var(--c-danger)]' : ''}`} data-update-status>
            {status()}
          </div>
        </div>
        <Switch fallback={<Button size="sm" variant="secondary" onClick={check}>{t('settings.checkForUpdates')}</Button>}>
          <Match when={state() === 'checking'}>
            <Button size="sm" variant="secondary" loading>
              {t('settings.checking')}
            </Button>
          </Match>
          <Match when={state() === 'available'}>
            <Button size="sm" onClick={install}>
              {t('settings.installUpdate')}
            </Button>
          </Match>
          <Match when={state() === 'installing'}>
            <Button size="sm" loading>
              {t('settings.installing')}
            </Button>
          </Match>
        </Switch>
      </div>
    </Card>
  );
}
