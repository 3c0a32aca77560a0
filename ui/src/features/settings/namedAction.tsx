// The "type a name, press Enter or the button" creation that clients and projects share.
import { createSignal, type JSX } from 'solid-js';
import { Button } from '../../components/Button';
import { TextInput } from '../../components/TextInput';
import { toast } from '../../components/toast';

export function createNamedAction(options: {
  /** The error toast for an empty name. */
  required: () => string;
  /** Put before the error text of a failure. */
  failurePrefix: string;
  /** Creates with the trimmed name; the field is cleared once it has succeeded. */
  run: (name: string) => Promise<void>;
}) {
  const [name, setName] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const submit = async () => {
    if (busy()) return;
    const trimmed = name().trim();
    if (trimmed === '') {
      toast.error(options.required());
      return;
    }
    setBusy(true);
    try {
      await options.run(trimmed);
      setName('');
    } catch (e) {
      toast.error(options.failurePrefix + String(e));
    } finally {
      setBusy(false);
    }
  };
  return { name, setName, busy, submit };
}

export type NamedAction = ReturnType<typeof createNamedAction>;

/** The name input (Enter submits) and its button, spinning while the creation runs. */
export function NameField(props: { action: NamedAction; id: string; placeholder: string; label: string; icon?: JSX.Element }) {
  return (
    <div class="flex gap-2">
      <TextInput
        id={props.id}
        size="sm"
        value={props.action.name()}
        placeholder={props.placeholder}
        onInput={props.action.setName}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void props.action.submit();
        }}
      />
      <Button size="sm" icon={props.icon} loading={props.action.busy()} onClick={props.action.submit}>
        {props.label}
      </Button>
    </div>
  );
}
