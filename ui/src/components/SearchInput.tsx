import { IconSearch } from './icons';

export interface SearchInputProps {
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  size?: 'sm' | 'md';
  class?: string;
  'aria-label'?: string;
}

export function SearchInput(props: SearchInputProps) {
  const sm = () => props.size === 'sm';
  return (
    <div class={`relative w-full ${props.class ?? ''}`}>
      <IconSearch
        size={sm() ? '0.75rem' : '0.875rem'}
        class={`pointer-events-none absolute top-1/2 -translate-y-1/2 text-[var(--c-fg-hint)] ${sm() ? 'left-2.5' : 'left-3'}`}
      />
      <input
        type="text"
        class={`w-full rounded-xl border border-[var(--c-edge-input)] bg-[var(--c-surface-input)] text-[var(--c-fg-secondary)] outline-none placeholder:text-[var(--c-fg-hint)] focus:ring-2 focus:ring-emerald-500/50 ${
          sm() ? 'py-1.5 pr-3 pl-8 text-xs' : 'py-2 pr-3 pl-9 text-sm'
        }`}
        placeholder={props.placeholder ?? 'Search...'}
        aria-label={props['aria-label'] ?? props.placeholder ?? 'Search'}
        value={props.value}
        onInput={(e) => {
          props.onInput(e.currentTarget.value);
          if (e.currentTarget.value !== props.value) e.currentTarget.value = props.value;
        }}
      />
    </div>
  );
}
