import { useI18n } from '../i18n';
import { Spinner } from './icons';

export function LoadingState(props: { message?: string }) {
  const { t } = useI18n();
  return (
    <div class="flex flex-col items-center justify-center gap-3 py-20 text-sm text-[var(--c-fg-muted)]" data-loading-state>
      <Spinner size={28} class="text-[var(--c-accent)]" />
      <span>{props.message ?? t('common.loading')}</span>
    </div>
  );
}
