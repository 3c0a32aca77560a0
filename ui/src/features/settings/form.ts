// The page's settings form: the eight fields of the settings record, edited in place and saved
// whole by Save Settings and by the two toggles.
import { createStore, type SetStoreFunction } from 'solid-js/store';
import { SettingsStore, type Settings } from '../../stores/settings';

export interface SettingsForm {
  values: Settings;
  set: SetStoreFunction<Settings>;
  /** Saves every field as the form holds it, unsaved edits included. */
  saveAll(): Promise<void>;
}

export function createSettingsForm(initial: Settings): SettingsForm {
  const [values, set] = createStore<Settings>({ ...initial });
  return {
    values,
    set,
    saveAll: () => SettingsStore.save({ ...values }),
  };
}
