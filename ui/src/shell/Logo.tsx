import logoUrl from '../assets/logo.svg?url';

export function Logo(props: { size?: number; class?: string }) {
  return <img src={logoUrl} alt="Ostrel" width={props.size ?? 32} height={props.size ?? 32} class={`shrink-0 rounded-lg ${props.class ?? ''}`} />;
}
