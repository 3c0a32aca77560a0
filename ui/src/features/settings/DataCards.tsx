// Data section: diagnostic logs, the scrape cache with the competitor cache days, and backups.
import { createSignal, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { FormField } from '../../components/FormField';
import { IconCloud, IconDocument, IconDownload, IconSearch, IconUpload } from '../../components/icons';
import { TextInput } from '../../components/TextInput';
import { toast } from '../../components/toast';
import { fill, useI18n } from '../../i18n';
import { datedName, downloadFile } from '../../lib/exports';
import type { SettingsForm } from './form';
import { cacheDaysFrom, formatSize } from './logic';
import { Card, hint, Row } from './parts';
import { chooseFile } from './StoreCredentialsCard';

/** The logs size text: "..." until known, "unknown" when the query failed. */
export function loadLogsSize(set: (text: string) => void): Promise<void> {
  return invoke<number>('cmd_get_logs_size').then(
    (n) => set(formatSize(n)),
    () => set('unknown'),
  );
}

export function LogsCard(props: { size: string; reloadSize: () => Promise<void> }) {
  const { t } = useI18n();
  const [exporting, setExporting] = createSignal(false);
  const [clearing, setClearing] = createSignal(false);
  const [confirmOpen, setConfirmOpen] = createSignal(false);

  const exportLogs = async () => {
    setExporting(true);
    try {
      const text = await invoke<string>('cmd_export_logs');
      if (text.trim() === '') {
        toast.error(t('settings.noLogsToExport'));
        return;
      }
      if (await downloadFile(datedName('ostrel-logs-', '.txt'), text, 'text/plain')) toast.success(t('settings.logsExported'));
    } catch (e) {
      toast.error('Failed to export logs: ' + String(e));
    } finally {
      setExporting(false);
    }
  };

  const clearLogs = async () => {
    setConfirmOpen(false);
    setClearing(true);
    try {
      const freed = await invoke<number>('cmd_clear_logs');
      toast.success(fill(t('settings.clearedLogs'), (freed / 1024).toFixed(1)));
      await props.reloadSize();
    } catch (e) {
      toast.error('Failed to clear logs: ' + String(e));
    } finally {
      setClearing(false);
    }
  };

  return (
    <Card id="logs" icon={<IconDocument size={18} />} title={t('settings.diagnosticLogs')} description={t('settings.diagnosticLogsDescription')}>
      <Row id="log-files" label={t('settings.logFiles')} description={<span data-logs-size>{fill(t('settings.currentSize'), props.size)}</span>}>
        <Button size="sm" icon={<IconDownload size={14} />} loading={exporting()} onClick={exportLogs}>
          {exporting() ? t('settings.exporting') : t('settings.exportLogs')}
        </Button>
        <Button size="sm" variant="danger" loading={clearing()} onClick={() => setConfirmOpen(true)}>
          {clearing() ? t('settings.clearing') : t('settings.clearLogs')}
        </Button>
      </Row>
      <ConfirmDialog
        isOpen={confirmOpen()}
        title={t('settings.clearLogs')}
        message={t('confirm.clearLogsMessage')}
        confirmLabel={t('settings.clearLogs')}
        onConfirm={clearLogs}
        onCancel={() => setConfirmOpen(false)}
      />
    </Card>
  );
}

export function loadCacheCount(set: (n: number) => void): Promise<void> {
  return invoke<number>('cmd_cache_size').then(set, () => {});
}

export function CacheCard(props: { form: SettingsForm; count: number; setCount: (n: number) => void }) {
  const { t } = useI18n();
  const [clearing, setClearing] = createSignal(false);
  const [confirmOpen, setConfirmOpen] = createSignal(false);
  // What is typed stays while typing (so the field can be emptied to type anew); the stored
  // value follows every keystroke and is shown once the field is left.
  const [daysText, setDaysText] = createSignal(String(props.form.values.competitorCacheDays));

  const clearCache = async () => {
    setConfirmOpen(false);
    setClearing(true);
    try {
      const n = await invoke<number>('cmd_clear_cache');
      toast.success(fill(t('settings.clearedCachedEntries'), n));
      props.setCount(0);
    } catch (e) {
      toast.error('Failed to clear cache: ' + String(e));
    } finally {
      setClearing(false);
    }
  };

  return (
    <Card id="cache" icon={<IconSearch size={18} />} title={t('settings.scrapeCache')} description={t('confirm.clearCacheMessage')}>
      <Row id="cached-entries" label={t('settings.cachedEntries')} description={<span data-cache-count>{fill(t('settings.keywordsCached'), props.count)}</span>}>
        <Button size="sm" variant="danger" loading={clearing()} disabled={props.count === 0} onClick={() => setConfirmOpen(true)}>
          {clearing() ? t('settings.clearing') : t('settings.clearCache')}
        </Button>
      </Row>
      <FormField label={t('settings.competitorCacheDays')} action={<span class={hint}>{t('settings.competitorCacheDaysHint')}</span>}>
        <TextInput
          id="settings-cache-days"
          type="number"
          min={1}
          value={daysText()}
          onInput={(text) => {
            setDaysText(text);
            props.form.set('competitorCacheDays', cacheDaysFrom(text));
          }}
          onChange={() => setDaysText(String(props.form.values.competitorCacheDays))}
        />
      </FormField>
      <ConfirmDialog
        isOpen={confirmOpen()}
        title={t('confirm.clearCacheTitle')}
        message={t('confirm.clearCacheMessage')}
        confirmLabel="Clear Cache"
        onConfirm={clearCache}
        onCancel={() => setConfirmOpen(false)}
      />
    </Card>
  );
}

export function BackupCard() {
  const { t } = useI18n();
  const [file, setFile] = createSignal<File | null>(null);

  const exportData = async () => {
    try {
      const text = await invoke<string>('cmd_export_all_data');
      if (await downloadFile(datedName('ostrel-backup-', '.json'), text, 'application/json')) toast.success(t('settings.dataExported'));
    } catch (e) {
      toast.error('Export failed: ' + String(e));
    }
  };

  const importData = async () => {
    const chosen = file();
    setFile(null);
    if (!chosen) return;
    try {
      const jsonData = await chosen.text();
      toast.success(await invoke<string>('cmd_import_data', { jsonData }));
    } catch (e) {
      toast.error('Import failed: ' + String(e));
    }
  };

  return (
    <Card id="backup" icon={<IconCloud size={18} />} title={t('settings.dataBackup')} description={t('settings.dataBackupDescription')}>
      <Row id="backup-restore" label={t('settings.backupRestore')} description={t('settings.backupRestoreDescription')}>
        <Button size="sm" icon={<IconDownload size={14} />} onClick={exportData}>
          {t('settings.exportData')}
        </Button>
        <Button size="sm" variant="secondary" icon={<IconUpload size={14} />} onClick={() => chooseFile('.json', setFile)}>
          {t('settings.importData')}
        </Button>
      </Row>
      <Show when={file()}>
        <ConfirmDialog
          isOpen
          title={t('confirm.importTitle')}
          message={t('confirm.importMessage')}
          confirmLabel="Import Data"
          destructive={false}
          onConfirm={importData}
          onCancel={() => setFile(null)}
        />
      </Show>
    </Card>
  );
}
