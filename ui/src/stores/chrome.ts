// Whether a Chrome browser was found on this machine (asked once per load).
import { createSignal } from 'solid-js';
import { invoke } from '../bridge';

const [detected, setDetected] = createSignal(true);
const [done, setDone] = createSignal(false);
let started: Promise<void> | undefined;

export const chromeDetected = detected;
export const chromeDetectionDone = done;

export function detectChrome(): Promise<void> {
  if (!started) {
    started = invoke<string | null>('cmd_detect_chrome')
      .then(
        (path) => {
          setDetected(typeof path === 'string' && path.length > 0);
        },
        () => {
          setDetected(false);
        },
      )
      .finally(() => setDone(true));
  }
  return started!;
}
