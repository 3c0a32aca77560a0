import { describe, expect, it } from 'vitest';
import { PHOTO_IDS, templatePhoto } from './photos';
import { COMPOSITIONS, TEMPLATE_CATEGORIES, TEMPLATE_SETS } from './sets';

const letter: Record<string, string> = { background: 'B', text: 'T', image: 'I' };
const slides = TEMPLATE_SETS.flatMap((s) => s.slides);

describe('template sets', () => {
  it('hold 86 sets in 20 categories with 405 slides of the design size', () => {
    expect(TEMPLATE_SETS).toHaveLength(86);
    expect(new Set(TEMPLATE_SETS.map((s) => s.category)).size).toBe(20);
    expect(TEMPLATE_CATEGORIES.map((c) => c.key).every((k) => TEMPLATE_SETS.some((s) => s.category === k))).toBe(true);
    expect(slides).toHaveLength(405);
    expect(slides.every((s) => s.width === 1290 && s.height === 2796)).toBe(true);
  });
  it('name every slide uniquely after its set', () => {
    expect(new Set(slides.map((s) => s.name)).size).toBe(405);
    for (const set of TEMPLATE_SETS) for (const s of set.slides) expect(s.name!.startsWith(`${set.name} - `)).toBe(true);
    expect(TEMPLATE_SETS.filter((s) => s.name === 'GymBeast').map((s) => s.slides.length)).toEqual([4, 4]);
    expect(TEMPLATE_SETS.filter((s) => s.name === 'SkyWatch').map((s) => s.slides.length)).toEqual([5, 4]);
  });
  it('keep the category counts of their table', () => {
    const counts = (key: string) => TEMPLATE_SETS.filter((s) => s.category === key).map((s) => `${s.name} ${s.slides.length}`);
    expect(counts('fitness')).toEqual(['FitLife 5', 'RunPace 5', 'GymBeast 4', 'FitPop 4', 'RunBurst 5', 'GymBeast 4']);
    expect(counts('health')).toEqual(['MindCalm 6', 'WaterTrack 4', 'PillRemind 5', 'HeartRate 7', 'ZenPulse 4', 'CalmWave 5', 'StepHero 4']);
    expect(counts('utilities')).toEqual(['VPNShield 4', 'CleanUp 6', 'SnapFix 6', 'ToolKit 6', 'ToolBox 4']);
  });
  it('compose slides in the listed sequences and counts, without shapes', () => {
    const seen: Record<string, number> = {};
    for (const s of slides) {
      const seq = s.elements.map((e) => letter[e.type] ?? '?').join('');
      seen[seq] = (seen[seq] ?? 0) + 1;
    }
    expect(seen).toEqual(COMPOSITIONS);
  });
  it('show the 16 photos in the named slides only, and FitLife - Hero as described', () => {
    const withPhoto = slides.filter((s) => s.elements.some((e) => e.type === 'image' && e.props.src)).map((s) => s.name);
    expect(withPhoto).toEqual([
      'FitLife - Hero', 'FitLife - Progress', 'FitLife - Social', 'NutriTrack - Hero', 'NutriTrack - Recipes', 'NutriTrack - Meal Plan',
      'DreamWell - Hero', 'DreamWell - Stories', 'DreamWell - Routine', 'WealthWise - Budget', 'WealthWise - Save',
      'Chatly - Groups', 'Chatly - Share', 'FocusFlow - Hero', 'FocusFlow - Tasks', 'FocusFlow - Review',
    ]);
    expect(PHOTO_IDS).toHaveLength(16);
    expect(PHOTO_IDS.every((id) => /^\d{13}-[0-9a-f]{12}$/.test(id))).toBe(true);
    expect(templatePhoto('0000000000000-000000000000')).toBe('');
    const hero = slides[0];
    expect(hero.elements.map((e) => e.type)).toEqual(['background', 'image', 'text', 'text', 'image']);
    expect(hero.elements[0].props.fill).toBe('#000000');
    expect(hero.elements[1].props).toMatchObject({ x: 645, y: 800, width: 1200, height: 1400, objectFit: 'cover', opacity: 0.6, borderRadius: 24 });
    expect(hero.elements[1].props.src.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(hero.elements[2].props).toMatchObject({
      content: 'Transform your body', x: 645, y: 350, width: 1100, height: 250, fontSize: 112, fontWeight: '900',
      color: '#ffffff', letterSpacing: -2, shadow: true, shadowColor: 'rgba(0,0,0,0.5)', shadowBlur: 30, shadowOffsetY: 8,
    });
    expect(hero.elements[2].props.styledRuns).toEqual([{ start: 15, end: 19, fill: '#4ade80' }]);
    expect(hero.elements[3].props).toMatchObject({ content: 'Personalized workouts that adapt to you', y: 570, fontSize: 56, fontWeight: 'normal' });
    expect(hero.elements[4].props).toMatchObject({ src: '', x: 645, y: 1800, width: 900, height: 1900, borderRadius: 40, shadowColor: 'rgba(74,222,128,0.2)', shadowBlur: 80, shadowOffsetY: 0 });
  });
});
