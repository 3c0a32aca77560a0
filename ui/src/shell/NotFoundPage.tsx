import { Button } from '../components/Button';
import { IconCompass } from '../components/icons';
import { useI18n } from '../i18n';

export default function NotFoundPage() {
  const { t } = useI18n();
  return (
    <div data-page="NotFoundPage" class="flex min-h-full items-center justify-center p-8">
      <div class="flex w-full max-w-sm flex-col items-center gap-2 rounded-2xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-8 text-center">
        <div class="mb-2 flex h-12 w-12 items-center justify-center rounded-xl bg-[var(--c-accent-bg)] text-[var(--c-accent)]">
          <IconCompass size={24} />
        </div>
        <div class="font-mono text-4xl font-bold text-[var(--c-fg)]">404</div>
        <h1 class="text-lg font-semibold text-[var(--c-fg)]">{t('notFound.title')}</h1>
        <p class="text-sm text-[var(--c-fg-muted)]">{t('notFound.message')}</p>
        <div class="mt-4">
          <Button href="/">{t('notFound.backToHome')}</Button>
        </div>
      </div>
    </div>
  );
}
