// Renders one component of the kit alone, above the page, for browser tests of its behaviour.
// Callback props (named on...) record their calls; the controlled ones also feed the value back,
// as a page would.
import { MemoryRouter, Route } from '@solidjs/router';
import { createStore } from 'solid-js/store';
import { Dynamic, render } from 'solid-js/web';
import * as kit from '../components';

const FEEDBACK: Record<string, string> = { Select: 'value', MultiSelect: 'selected', Slider: 'value', Toggle: 'checked', TextInput: 'value', SearchInput: 'value', Pagination: 'currentPage' };

export interface Mounted {
  calls: Array<{ prop: string; args: unknown[] }>;
  set: (key: string, value: unknown) => void;
  unmount: () => void;
}

let current: Mounted | undefined;

/** Replaces the component mounted before, unless keep is set (a gallery of several). */
export function mount(name: string, given: Record<string, unknown>, keep = false): Mounted {
  if (!keep) current?.unmount();
  const component = (kit as Record<string, unknown>)[name];
  if (typeof component !== 'function') throw new Error(`No component ${name}`);
  const calls: Mounted['calls'] = [];
  const [props, setProps] = createStore<Record<string, unknown>>({ ...given });
  const callbacks: Record<string, (...args: unknown[]) => void> = {};
  for (const key of ['onChange', 'onInput', 'onClick', 'onConfirm', 'onCancel', 'onPageChange']) {
    callbacks[key] = (...args: unknown[]) => {
      calls.push({ prop: key, args: args.filter((a) => !(a instanceof Event)) });
      const field = FEEDBACK[name];
      if (field && (key === 'onChange' || key === 'onInput' || key === 'onPageChange')) setProps(field, args[0]);
    };
  }
  const host = document.createElement('div');
  host.id = 'mount-host';
  host.style.cssText = 'position:fixed;top:120px;left:320px;width:360px;z-index:70;padding:16px;background:var(--c-surface)';
  document.body.append(host);
  const View = () => <Dynamic component={component as any} {...props} {...callbacks} />;
  const dispose = render(
    () => (
      <MemoryRouter>
        <Route path="*" component={View} />
      </MemoryRouter>
    ),
    host,
  );
  current = {
    calls,
    set: (key, value) => setProps(key, value),
    unmount: () => {
      dispose();
      host.remove();
      current = undefined;
    },
  };
  return current;
}
