import { describe, expect, it } from 'vitest';
import {
  applyPreset,
  cacheDaysFrom,
  formatSize,
  formatTokens,
  operationLabel,
  otpLine,
  PROVIDER_PRESETS,
  urlErrorKey,
} from './logic';

describe('base URL rule', () => {
  it.each([
    ['http://localhost:11434/v1', null],
    ['https://api.openai.com/v1', null],
    ['   ', 'settings.urlRequired'],
    ['', 'settings.urlRequired'],
    ['localhost:11434', 'settings.urlMustStartWithHttp'],
    ['ftp://example.com/models', 'settings.urlMustStartWithHttp'],
    ['not a url', 'settings.invalidUrlFormat'],
    ['/v1/chat', 'settings.invalidUrlFormat'],
  ])('%j gives %s', (value, key) => {
    expect(urlErrorKey(value)).toBe(key);
  });
});

describe('presets', () => {
  it('lists the providers in the drop-down order', () => {
    expect(PROVIDER_PRESETS.map((p) => p.id)).toEqual(['ollama', 'replicate', 'gemini', 'openai', 'claude', 'openrouter', 'custom']);
  });

  it('sets URL and model from the row; custom keeps what the fields hold', () => {
    const openai = applyPreset('openai', { apiBaseUrl: 'http://x/v1', modelName: 'm' });
    expect(openai).toEqual({ apiBaseUrl: 'https://api.openai.com/v1', modelName: 'gpt-4o-mini' });
    expect(applyPreset('custom', openai)).toEqual(openai);
    expect(applyPreset('gemini', openai).apiBaseUrl).toMatch(/\/v1beta\/openai$/);
    expect(applyPreset('openrouter', openai).apiBaseUrl).toMatch(/\/api\/v1$/);
  });
});

describe('formatting', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [15 * 1048576 + 104858, '15.1 MB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.0K'],
    [2500, '2.5K'],
    [999_999, '1000.0K'],
    [1_000_000, '1.0M'],
    [1_500_000, '1.5M'],
  ])('%d tokens read %s', (n, text) => {
    expect(formatTokens(n)).toBe(text);
  });
});

describe('competitor cache days', () => {
  it.each([
    ['14', 14],
    ['1', 1],
    ['0', 1],
    ['-3', 1],
    ['', 7],
    ['abc', 7],
    ['3.9', 3],
  ])('%j stores %d', (text, days) => {
    expect(cacheDaysFrom(text)).toBe(days);
  });
});

describe('labels and names', () => {
  it('labels known operations and spells out unknown ones', () => {
    expect(operationLabel('summarize_reviews')).toBe('Review Summarization');
    expect(operationLabel('whats_new')).toBe("What's New");
    expect(operationLabel('new_fancy_step')).toBe('New Fancy Step');
    expect(operationLabel('toString')).toBe('ToString');
  });

  it('fills the one-time-password markers', () => {
    expect(otpLine('Pass via <otp> flag or <env> env var.')).toBe('Pass via --otp flag or OSTREL_OTP env var.');
  });
});
