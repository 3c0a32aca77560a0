// Pure rules of the settings page: provider presets, the base-URL check, size and token
// texts, the competitor-cache field and the AI operation labels.

export type ProviderId = 'ollama' | 'replicate' | 'gemini' | 'openai' | 'claude' | 'openrouter' | 'custom';

export interface ProviderPreset {
  id: ProviderId;
  label: string;
  /** Absent for "custom", which keeps what the fields hold. */
  baseUrl?: string;
  model?: string;
  /** Placeholder of the key field: the usual start of the provider's keys. */
  keyPlaceholder: string;
}

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  { id: 'ollama', label: 'Ollama (Free, Local)', baseUrl: 'http://localhost:11434/v1', model: 'llama3', keyPlaceholder: '' },
  {
    id: 'replicate',
    label: 'Replicate (Prepaid, from $10)',
    baseUrl: 'https://openai-proxy.replicate.com/v1',
    model: 'meta/meta-llama-3.1-8b-instruct',
    keyPlaceholder: 'r8_...',
  },
  {
    id: 'gemini',
    label: 'Google Gemini',
    baseUrl: 'https://generativelanguage.googleapis.com/v1beta/openai',
    model: 'gemini-2.5-flash',
    keyPlaceholder: 'AIza...',
  },
  { id: 'openai', label: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o-mini', keyPlaceholder: 'sk-...' },
  {
    id: 'claude',
    label: 'Anthropic Claude',
    baseUrl: 'https://api.anthropic.com/v1',
    model: 'claude-sonnet-4-6',
    keyPlaceholder: 'sk-ant-...',
  },
  {
    id: 'openrouter',
    label: 'OpenRouter',
    baseUrl: 'https://openrouter.ai/api/v1',
    model: 'meta-llama/llama-3-8b-instruct',
    keyPlaceholder: 'sk-or-...',
  },
  { id: 'custom', label: 'Custom OpenAI-Compatible', keyPlaceholder: 'sk-...' },
];

export const presetOf = (id: string): ProviderPreset =>
  PROVIDER_PRESETS.find((p) => p.id === id) ?? PROVIDER_PRESETS[PROVIDER_PRESETS.length - 1];

/** The base URL and model after choosing a preset; "custom" keeps both. */
export function applyPreset(id: string, current: { apiBaseUrl: string; modelName: string }) {
  const p = presetOf(id);
  return { apiBaseUrl: p.baseUrl ?? current.apiBaseUrl, modelName: p.model ?? current.modelName };
}

/** The text key of the base URL's error, or null when it is usable. */
export function urlErrorKey(value: string): string | null {
  if (value.trim() === '') return 'settings.urlRequired';
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return 'settings.invalidUrlFormat';
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return 'settings.urlMustStartWithHttp';
  return null;
}

/** Bytes as "1023 B", "1.0 KB", "1.0 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** Token counts as "999", "2.5K", "1.5M". */
export function formatTokens(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1000) return `${(n / 1000).toFixed(1)}K`;
  return String(n);
}

/** The competitor-cache field's value from what was typed: at least 1, 7 for nothing usable. */
export function cacheDaysFrom(text: string): number {
  const n = parseInt(text, 10);
  return Math.max(1, Number.isNaN(n) ? 7 : n);
}

export const AI_OPERATION_LABELS: Readonly<Record<string, string>> = {
  brainstorm: 'Keyword Brainstorming',
  translate: 'Keyword Translation',
  listing: 'Listing Generation',
  keywords: 'Keywords Field',
  promotional_text: 'Promotional Text',
  whats_new: "What's New",
  rewrite_screenshots: 'Screenshot Rewriting',
  screenshot_translate: 'Screenshot Translation',
  refine: 'Keyword Refinement',
  extract_from_competitors: 'Competitor Keyword Extraction',
  extract_keyword_map: 'Keyword Gap Analysis',
  summarize_reviews: 'Review Summarization',
  competitor_extract: 'Single Competitor Keywords',
  screenshot_template: 'Screenshot Template Generation',
};

/** A recorded operation id as a label; ids the table lacks read as capitalised words. */
export function operationLabel(id: string): string {
  if (Object.hasOwn(AI_OPERATION_LABELS, id)) return AI_OPERATION_LABELS[id];
  return id
    .split('_')
    .map((w) => (w ? w[0].toUpperCase() + w.slice(1) : w))
    .join(' ');
}

/** The one-time-password line with its markers filled. */
export const otpLine = (text: string) => text.replace('<otp>', '--otp').replace('<env>', 'OSTREL_OTP');
