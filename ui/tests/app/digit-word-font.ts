// A machine font whose family name has a word that starts with a digit, as fonts such as
// "Source Sans 3" have: DejaVu Sans Mono renamed by a private fontconfig set-up when it is
// scanned. A browser started with `env` lists and draws it under that name; a monospace font
// draws "i" as wide as "M", unlike any fallback.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const DIGIT_WORD_FAMILY = 'Mono 3 Test';

export interface DigitWordFont {
  env: Record<string, string>;
  dispose: () => void;
}

export function digitWordFont(): DigitWordFont {
  const root = mkdtempSync(join(tmpdir(), 'ostrel-digit-font-'));
  const fonts = join(root, 'fonts');
  mkdirSync(fonts);
  const source = execFileSync('fc-match', ['-f', '%{file}', 'DejaVu Sans Mono:style=Book'], { encoding: 'utf8' });
  copyFileSync(source, join(fonts, 'renamed.ttf'));
  writeFileSync(
    join(root, 'fonts.conf'),
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>${fonts}</dir>
  <cachedir>${join(root, 'cache')}</cachedir>
  <match target="scan">
    <test name="file" compare="contains"><string>${fonts}/</string></test>
    <edit name="family" mode="assign_replace"><string>${DIGIT_WORD_FAMILY}</string></edit>
    <edit name="fullname" mode="assign_replace"><string>${DIGIT_WORD_FAMILY}</string></edit>
  </match>
</fontconfig>
`,
  );
  return { env: { FONTCONFIG_FILE: join(root, 'fonts.conf') }, dispose: () => rmSync(root, { recursive: true, force: true }) };
}
