// Feedback to the maker, and what version runs.
import { createSignal } from 'solid-js';
import { invoke, openUrl } from '../../bridge';
import { Button } from '../../components/Button';
import { IconExternalLink, IconInfo, IconUsers } from '../../components/icons';
import { Select } from '../../components/Select';
import { TextInput } from '../../components/TextInput';
import { toast } from '../../components/toast';
import { useI18n } from '../../i18n';
import { Card, Row } from './parts';

export const WEBSITE_URL = 'https://ostrel.app';
export const TWITTER_URL = 'https://x.com/ostrelapp';

export function FeedbackCard() {
  const { t } = useI18n();
  const [type, setType] = createSignal('bug');
  const [message, setMessage] = createSignal('');
  const [sending, setSending] = createSignal(false);

  const submit = async () => {
    setSending(true);
    try {
      await invoke('cmd_submit_feedback', { feedbackType: type(), message: message() });
      toast.success(t('settings.feedbackSuccess'));
      setMessage('');
    } catch (e) {
      toast.error(String(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <Card id="feedback" icon={<IconUsers size={18} />} title={t('settings.sendFeedback')} description={t('settings.sendFeedbackDescription')}>
      <div data-feedback-type>
        <Select
          aria-label={t('settings.sendFeedback')}
          value={type()}
          onChange={setType}
          options={[
            { value: 'bug', label: t('settings.reportBugLabel') },
            { value: 'feature', label: t('settings.requestFeatureLabel') },
            { value: 'general', label: t('settings.generalFeedback') },
          ]}
        />
      </div>
      <TextInput id="settings-feedback" multiline rows={4} value={message()} placeholder={t('settings.feedbackPlaceholder')} onInput={setMessage} />
      <div class="flex items-center justify-between gap-3">
        <span class="font-mono text-xs text-[var(--c-fg-hint)]" data-feedback-count>
          {message().length}/2000
        </span>
        <Button size="sm" loading={sending()} disabled={message().trim() === ''} onClick={submit}>
          {t('settings.submitFeedback')}
        </Button>
      </div>
    </Card>
  );
}

function LinkButton(props: { url: string; label: string }) {
  return (
    <Button variant="secondary" size="sm" icon={<IconExternalLink size={14} />} onClick={() => void openUrl(props.url).catch(() => {})}>
      {props.label}
    </Button>
  );
}

export function AboutCard(props: { version: string }) {
  const { t } = useI18n();
  return (
    <Card id="about" icon={<IconInfo size={18} />} title={t('settings.aboutOstrel')} description={t('settings.aboutDescription')}>
      <Row label={t('settings.version')}>
        <span class="font-mono text-sm text-[var(--c-fg-secondary)]" data-version>
          {props.version}
        </span>
      </Row>
      <Row label={t('settings.website')}>
        <LinkButton url={WEBSITE_URL} label="ostrel.app" />
      </Row>
      <Row label={t('settings.twitterX')}>
        <LinkButton url={TWITTER_URL} label="@ostrelapp" />
      </Row>
      <p class="text-center text-xs text-[var(--c-fg-faint)]">{t('settings.madeWithCare')}</p>
    </Card>
  );
}
