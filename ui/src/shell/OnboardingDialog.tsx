import { useNavigate } from '@solidjs/router';
import { createSignal, For, Match, Switch } from 'solid-js';
import { Badge } from '../components/Badge';
import { Button } from '../components/Button';
import { IconCloud, IconCpu, IconRocket } from '../components/icons';
import { Modal } from '../components/Modal';
import { writeLocal } from '../lib/storage';
import { useI18n } from '../i18n';
import { SettingsStore } from '../stores/settings';

export const ONBOARDED_KEY = 'ostrel-onboarded';

// Where local storage cannot be written the dialog is simply asked again at the next start.
const markDone = () => writeLocal(ONBOARDED_KEY, '1');

/** The first-run dialog; it closes only through its own choices. */
export default function OnboardingDialog(props: { open: boolean; onClose: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [step, setStep] = createSignal(0);

  const finish = () => {
    markDone();
    props.onClose();
  };
  const chooseLocal = async () => {
    // The stored AI key stays: choosing a local model must not erase it, so the credential
    // store is not written at all and the cache keeps the key it holds.
    await SettingsStore.save(
      {
        apiBaseUrl: 'http://localhost:11434/v1',
        apiKey: SettingsStore.current().apiKey,
        modelName: 'gemma3:4b',
        providerType: 'ollama',
        chromePath: '',
        headless: true,
        cliAuthEnabled: true,
        competitorCacheDays: 7,
      },
      { key: false },
    );
    finish();
  };
  const chooseCloud = () => {
    finish();
    navigate('/settings');
  };

  const steps = [
    ['stepResearchTitle', 'stepResearchDescription'],
    ['stepListingsTitle', 'stepListingsDescription'],
    ['stepScreenshotsTitle', 'stepScreenshotsDescription'],
  ];

  return (
    <Modal
      open={props.open}
      layer="z-[80]"
      width="max-w-lg"
      class="p-8"
      role="dialog"
      aria-labelledby="onboarding-title"
      data-onboarding-step={step()}
    >
            <Switch>
              <Match when={step() === 0}>
                <div class="flex flex-col items-center text-center">
                  <div class="mb-4 flex h-14 w-14 items-center justify-center rounded-2xl bg-[var(--c-accent-bg)] text-[var(--c-accent)]">
                    <IconRocket size={28} />
                  </div>
                  <h2 id="onboarding-title" class="text-2xl font-bold">
                    {t('onboarding.welcome')}
                  </h2>
                  <p class="mt-2 mb-8 text-sm text-[var(--c-fg-muted)]">{t('onboarding.welcomeDescription')}</p>
                  <Button size="lg" full onClick={() => setStep(1)}>
                    {t('onboarding.getStarted')}
                  </Button>
                </div>
              </Match>
              <Match when={step() === 1}>
                <h2 id="onboarding-title" class="text-xl font-bold">
                  {t('onboarding.howItWorks')}
                </h2>
                <p class="mt-1 text-sm text-[var(--c-fg-muted)]">{t('onboarding.howItWorksSubtitle')}</p>
                <ol class="mt-6 flex flex-col gap-4">
                  <For each={steps}>
                    {([title, description], i) => (
                      <li class="flex gap-3">
                        <span class="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-[var(--c-accent-bg)] text-sm font-bold text-[var(--c-accent)]">
                          {i() + 1}
                        </span>
                        <div>
                          <div class="text-sm font-semibold">{t(`onboarding.${title}`)}</div>
                          <div class="text-sm text-[var(--c-fg-muted)]">{t(`onboarding.${description}`)}</div>
                        </div>
                      </li>
                    )}
                  </For>
                </ol>
                <div class="mt-8 flex items-center justify-between">
                  <Button size="sm" variant="ghost" onClick={() => setStep(0)}>
                    {t('common.back')}
                  </Button>
                  <Button onClick={() => setStep(2)}>{t('common.next')}</Button>
                </div>
              </Match>
              <Match when={step() === 2}>
                <h2 id="onboarding-title" class="text-xl font-bold">
                  {t('onboarding.connectAiModel')}
                </h2>
                <p class="mt-1 text-sm text-[var(--c-fg-muted)]">{t('onboarding.connectAiModelDescription')}</p>
                <div class="mt-6 flex flex-col gap-3">
                  <button
                    type="button"
                    data-choice="local"
                    class="flex items-start gap-3 rounded-xl border border-emerald-500/40 bg-[var(--c-accent-bg)] p-4 text-left hover:border-emerald-500"
                    onClick={chooseLocal}
                  >
                    <IconCpu size={22} class="mt-0.5 text-[var(--c-accent)]" />
                    <div>
                      <div class="flex items-center gap-2 text-sm font-semibold">
                        {t('onboarding.localAi')}
                        <Badge variant="emerald">{t('onboarding.recommended')}</Badge>
                      </div>
                      <div class="mt-1 text-sm text-[var(--c-fg-muted)]">{t('onboarding.localAiDescription')}</div>
                    </div>
                  </button>
                  <button
                    type="button"
                    data-choice="cloud"
                    class="flex items-start gap-3 rounded-xl border border-[var(--c-edge)] bg-[var(--c-surface-input)] p-4 text-left hover:border-[var(--c-edge-hover)]"
                    onClick={chooseCloud}
                  >
                    <IconCloud size={22} class="mt-0.5 text-[var(--c-info)]" />
                    <div>
                      <div class="text-sm font-semibold">{t('onboarding.cloudApi')}</div>
                      <div class="mt-1 text-sm text-[var(--c-fg-muted)]">{t('onboarding.cloudApiDescription')}</div>
                    </div>
                  </button>
                </div>
                <div class="mt-8 flex items-center justify-between">
                  <Button size="sm" variant="ghost" onClick={() => setStep(1)}>
                    {t('common.back')}
                  </Button>
                  <Button size="sm" variant="secondary" onClick={finish}>
                    {t('common.skipForNow')}
                  </Button>
                </div>
              </Match>
            </Switch>
    </Modal>
  );
}
