// Until the layout shows the toasts, the screenshot pages show them; never a second container.
import { Show } from 'solid-js';
import { Toaster } from '../../components';

export default function EnsureToaster() {
  const missing = typeof document !== 'undefined' && !document.querySelector('[data-toaster]');
  return (
    <Show when={missing}>
      <Toaster />
    </Show>
  );
}
