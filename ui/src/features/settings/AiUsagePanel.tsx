// AI token usage of the last 30 days, loaded when the panel is first opened.
import { createSignal, For, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { IconChart, IconChevronDown } from '../../components/icons';
import { fill, useI18n } from '../../i18n';
import { formatTokens, operationLabel } from './logic';
import type { AiUsage } from './types';

export function AiUsagePanel() {
  const { t } = useI18n();
  const [open, setOpen] = createSignal(false);
  const [loading, setLoading] = createSignal(false);
  const [usage, setUsage] = createSignal<AiUsage | null>(null);

  const toggle = async () => {
    const opening = !open();
    setOpen(opening);
    if (!opening || usage() !== null || loading()) return;
    setLoading(true);
    try {
      setUsage(await invoke<AiUsage>('cmd_get_ai_usage', { days: 30 }));
    } catch (e) {
      // Not worth a toast: the panel stays empty and the next opening tries again.
      console.warn('AI usage could not be loaded:', String(e));
    } finally {
      setLoading(false);
    }
  };

  const calls = (n: number) => fill(t('settings.aiUsageCalls'), n);

  return (
    <div class="rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)]" data-card="ai-usage">
      <button
        type="button"
        class="flex w-full items-start gap-3 p-5 text-left"
        aria-expanded={open()}
        onClick={toggle}
        data-ai-usage-toggle
      >
        <IconChart size={18} class="mt-0.5 text-[var(--c-accent)]" />
        <div class="min-w-0 flex-1">
          <div class="text-sm font-semibold text-[var(--c-fg)]">{t('settings.aiUsageTitle')}</div>
          <div class="mt-0.5 text-xs text-[var(--c-fg-muted)]">{t('settings.aiUsageDescription')}</div>
        </div>
        <IconChevronDown size={16} class={`mt-0.5 text-[var(--c-fg-hint)] transition-transform ${open() ? 'rotate-180' : ''}`} />
      </button>
      <Show when={open()}>
        <div class="flex flex-col gap-4 border-t border-[var(--c-edge-subtle)] px-5 pt-4 pb-5" data-ai-usage>
          <Show when={!loading()} fallback={<p class="text-xs text-[var(--c-fg-hint)]">{t('settings.aiUsageLoading')}</p>}>
            <Show when={usage()}>
              {(u) => (
                <>
                  <div class="flex items-baseline gap-2">
                    <span class="font-mono text-3xl font-bold text-[var(--c-fg)]" data-usage-total>
                      {formatTokens(u().total_tokens)}
                    </span>
                    <span class="text-xs text-[var(--c-fg-muted)]">{t('settings.aiUsageLast30')}</span>
                  </div>
                  <Show when={u().summary.length > 0} fallback={<p class="text-xs text-[var(--c-fg-hint)]">{t('settings.aiUsageEmpty')}</p>}>
                    <div class="flex flex-col gap-1.5" data-usage-operations>
                      <h4 class="font-mono text-[0.625rem] font-semibold tracking-wider text-[var(--c-fg-hint)] uppercase">
                        {t('settings.aiUsageByOperation')}
                      </h4>
                      <For each={u().summary}>
                        {(op) => (
                          <div class="flex items-center justify-between gap-3 text-xs" data-usage-operation={op.operation}>
                            <span class="text-[var(--c-fg-tertiary)]">{operationLabel(op.operation)}</span>
                            <span class="font-mono text-[var(--c-fg-secondary)]">
                              {formatTokens(op.total_tokens)} <span class="text-[var(--c-fg-hint)]">({calls(op.call_count)})</span>
                            </span>
                          </div>
                        )}
                      </For>
                    </div>
                  </Show>
                  <Show when={u().daily.length > 0}>
                    <div class="flex flex-col gap-1.5" data-usage-daily>
                      <h4 class="font-mono text-[0.625rem] font-semibold tracking-wider text-[var(--c-fg-hint)] uppercase">
                        {t('settings.aiUsageDailyUsage')}
                      </h4>
                      <div class="flex max-h-40 flex-col gap-1 overflow-y-auto pr-1">
                        <For each={u().daily}>
                          {(day) => (
                            <div class="flex items-center justify-between gap-3 font-mono text-xs">
                              <span class="text-[var(--c-fg-muted)]">{day.date}</span>
                              <span class="text-[var(--c-fg-secondary)]">
                                {formatTokens(day.total_tokens)} <span class="text-[var(--c-fg-hint)]">({calls(day.call_count)})</span>
                              </span>
                            </div>
                          )}
                        </For>
                      </div>
                    </div>
                  </Show>
                </>
              )}
            </Show>
          </Show>
        </div>
      </Show>
    </div>
  );
}
