// Class tables of the score and delta badges and the stat row's colours.

export type ScoreClass = 'high' | 'medium' | 'low';

export interface ScoreLook {
  cls: ScoreClass;
  label: 'HIGH' | 'MED' | 'LOW';
  colours: string;
  dot: string;
}

/** The class follows the unrounded score: 69.6 shows 70 in the medium colours. */
export function scoreLook(score: number): ScoreLook {
  if (score >= 70)
    return {
      cls: 'high',
      label: 'HIGH',
      colours: 'text-[var(--c-accent)] border-[var(--c-accent)] bg-[var(--c-accent-bg)]',
      dot: 'bg-emerald-400',
    };
  if (score >= 40)
    return {
      cls: 'medium',
      label: 'MED',
      colours: 'text-[var(--c-warn)] border-[var(--c-warn)] bg-[var(--c-warn-bg)]',
      dot: 'bg-amber-400',
    };
  return {
    cls: 'low',
    label: 'LOW',
    colours: 'text-[var(--c-danger)] border-[var(--c-danger)] bg-[var(--c-danger-bg)]',
    dot: 'bg-red-400',
  };
}

export interface DeltaLook {
  text: string;
  colours: string;
}

export function deltaLook(delta: number): DeltaLook {
  if (delta > 0) return { text: `+${delta}`, colours: 'text-[var(--c-accent)] bg-[var(--c-accent-bg)]' };
  if (delta < 0) return { text: String(delta), colours: 'text-[var(--c-danger)] bg-[var(--c-danger-bg)]' };
  return { text: '0', colours: 'text-[var(--c-fg-hint)] bg-[var(--c-surface-input)]' };
}

export type StatColor = 'emerald' | 'red' | 'amber' | 'violet' | 'cyan' | 'neutral';

export const STAT_COLOURS: Record<StatColor, string> = {
  emerald: 'text-[var(--c-accent)]',
  red: 'text-[var(--c-danger)]',
  amber: 'text-[var(--c-warn)]',
  violet: 'text-[var(--c-violet)]',
  cyan: 'text-[var(--c-info)]',
  neutral: 'text-[var(--c-fg)]',
};
