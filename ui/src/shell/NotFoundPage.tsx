import { useI18n } from '../i18n';

export default function NotFoundPage() {
  const { t } = useI18n();
  return (
    <div data-page="NotFoundPage">
      <div>404</div>
      <div>{t('notFound.title')}</div>
    </div>
  );
}
