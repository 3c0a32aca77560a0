// The updater client, loaded only when the banner checks for an update.
import { checkForUpdate, installUpdate, type UpdateInfo } from '../bridge';

export async function check(): Promise<UpdateInfo | null> {
  return checkForUpdate();
}

export async function downloadAndInstall(): Promise<void> {
  await installUpdate();
}
