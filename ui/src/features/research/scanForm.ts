// What the scan form sends: the keyword list of the keywords type and the scan command's arguments.

export type ScanType = 'idea' | 'url' | 'keywords';

/** Split at commas and line breaks, trimmed, empty and repeated pieces dropped, at most 50. */
export function parseKeywordList(text: string): string[] {
  const out: string[] = [];
  for (const piece of text.split(/[,\r\n]/)) {
    const k = piece.trim();
    if (k !== '' && !out.includes(k)) out.push(k);
  }
  return out.slice(0, 50);
}

/** The idea stored for a keywords-type scan. */
export function customKeywordsIdea(keywords: string[]): string {
  return `Custom keywords: ${keywords.slice(0, 3).join(', ')}...`;
}

export interface ScanSettings {
  apiBaseUrl: string;
  apiKey: string;
  modelName: string;
  chromePath: string;
  headless: boolean;
}

export interface ScanFormValues {
  type: ScanType;
  ideaText: string;
  keywordsText: string;
  languages: string[];
  maxKeywords: number;
}

export type ScanCheck =
  | { ok: true; args: Record<string, unknown>; idea: string }
  | { ok: false; errorKey: string };

/**
 * The checks before a scan, then the arguments of cmd_start_poc_scan. Every type needs an AI
 * endpoint: a keywords scan still translates and analyses with the model, so it is refused rather
 * than started against a placeholder address.
 */
export function checkScan(form: ScanFormValues, settings: ScanSettings, projectId: number | null): ScanCheck {
  const keywords = form.type === 'keywords' ? parseKeywordList(form.keywordsText) : [];
  if (form.type === 'keywords' && keywords.length === 0) return { ok: false, errorKey: 'research.enterKeywordError' };
  if (form.type !== 'keywords' && form.ideaText.trim() === '') return { ok: false, errorKey: 'research.enterIdeaError' };
  if (form.languages.length === 0) return { ok: false, errorKey: 'research.selectLanguageError' };
  if (settings.apiBaseUrl === '') return { ok: false, errorKey: 'research.configureAiError' };
  const idea = form.type === 'keywords' ? customKeywordsIdea(keywords) : form.ideaText.trim();
  const args: Record<string, unknown> = {
    idea,
    languages: [...form.languages],
    aiConfig: {
      api_base_url: settings.apiBaseUrl,
      api_key: settings.apiKey === '' ? null : settings.apiKey,
      model_name: settings.modelName === '' ? 'unused' : settings.modelName,
    },
    maxKeywords: form.maxKeywords,
    customKeywords: form.type === 'keywords' ? keywords : null,
    chromePath: settings.chromePath === '' ? null : settings.chromePath,
    headless: settings.headless,
    projectId,
  };
  return { ok: true, args, idea };
}

export interface ScanPrefill {
  idea: string;
  languages: string[];
  customKeywords?: string[];
}

/** The prefill that the address of "/" asks for, if any (keywords first, then scanIdea). */
export function prefillFromQuery(params: URLSearchParams): ScanPrefill | null {
  const raw = params.get('keywords');
  if (raw !== null) {
    for (const text of [raw, safeDecode(raw)]) {
      try {
        const list = JSON.parse(text);
        if (Array.isArray(list)) return { idea: '', languages: ['en'], customKeywords: list.map(String) };
      } catch {
        // tried next as percent-encoded
      }
    }
    return null;
  }
  const idea = params.get('scanIdea');
  if (idea !== null) return { idea, languages: [params.get('scanLang') || 'en'] };
  return null;
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
