// The template sets: 86 sample apps in 20 categories, 405 slides of 1290 × 2796. Loaded on demand
// (with the photos) by the sets page and the template chooser.
import { createBackground, createImage, createText, type Props, type Slide, type SlideElement, type StyledRun } from '../../../canvas';
import { PHOTO_IDS, templatePhoto } from './photos';

export interface TemplateSet {
  name: string;
  category: string;
  slides: Slide[];
}

export const TEMPLATE_CATEGORIES: Array<{ key: string; label: string }> = [
  { key: 'fitness', label: 'Fitness & Sports' },
  { key: 'health', label: 'Health & Wellness' },
  { key: 'food', label: 'Food & Nutrition' },
  { key: 'sleep', label: 'Sleep & Meditation' },
  { key: 'finance', label: 'Finance & Banking' },
  { key: 'business', label: 'Business' },
  { key: 'productivity', label: 'Productivity' },
  { key: 'education', label: 'Education' },
  { key: 'social', label: 'Social & Messaging' },
  { key: 'dating', label: 'Dating' },
  { key: 'entertainment', label: 'Entertainment' },
  { key: 'music', label: 'Music & Audio' },
  { key: 'photography', label: 'Photography' },
  { key: 'travel', label: 'Travel' },
  { key: 'shopping', label: 'Shopping' },
  { key: 'lifestyle', label: 'Lifestyle' },
  { key: 'weather', label: 'Weather' },
  { key: 'news', label: 'News & Reading' },
  { key: 'kids', label: 'Kids & Family' },
  { key: 'utilities', label: 'Utilities & Tools' },
];

// name:category:slides, in the order of the set list.
const SET_LIST = `FitLife:fitness:5 NutriTrack:food:5 DreamWell:sleep:5 WealthWise:finance:5 Chatly:social:5
FocusFlow:productivity:5 MindCalm:health:6 WaterTrack:health:4 LingoBee:education:7 FlashUp:education:3
TripMate:travel:5 MapGo:travel:6 DealHunt:shopping:5 StylePick:shopping:4 TuneWave:music:5 BeatMaker:music:4
SnapEdit:photography:6 ScanDoc:photography:3 SparkMatch:dating:6 FriendZone:dating:4 StreamBox:entertainment:5
GameHub:entertainment:3 SkyWatch:weather:5 StormAlert:weather:6 NewsFlow:news:4 ReadLater:news:6 RunPace:fitness:5
GymBeast:fitness:4 CookBook:food:4 CalCount:food:6 TimerPro:productivity:4 NoteFlow:productivity:6
CoinWatch:finance:5 SaveSmart:finance:6 HabitLoop:lifestyle:4 MoodJournal:lifestyle:5 KidLearn:kids:6
StoryTime:kids:4 InvoiceGo:business:5 TeamSync:business:6 VPNShield:utilities:4 CleanUp:utilities:6
GroupChat:social:6 LiveStream:social:5 PillRemind:health:5 HeartRate:health:7 FitPop:fitness:4 RunBurst:fitness:5
MealJoy:food:5 FoodieAI:food:3 ZenPulse:health:4 CalmWave:health:5 QuizStar:education:4 WordPlay:education:6
TaskBurst:productivity:5 DayPlan:productivity:4 VibeChat:social:5 PicVault:social:4 PlayBox:entertainment:4
BeatDrop:entertainment:5 MoodRing:lifestyle:5 ShopSmart:lifestyle:4 TinyTales:kids:6 KidWorld:kids:5
SnapFix:utilities:6 ToolKit:utilities:6 GymBeast:fitness:4 PlantChef:food:4 ZenSleep:sleep:4 CoinStack:finance:4
ChatCircle:social:4 StepHero:health:4 BrainSpark:education:4 Wanderly:travel:4 StyleDrop:shopping:4
BeatFlow:music:4 PixelSnap:photography:4 SkyWatch:weather:4 PulseRead:news:4 KidVerse:kids:4 DateSpark:dating:4
TaskPilot:productivity:4 HomeFlow:lifestyle:4 BizBoard:business:4 ToolBox:utilities:4 StreamVibe:entertainment:4`;

// The first six sets have their own titles; photo slides are marked with "*".
const OWN_TITLES: Record<string, string[]> = {
  FitLife: ['Hero*', 'Workouts', 'Progress*', 'Social*', 'Plans'],
  NutriTrack: ['Hero*', 'Scan', 'Recipes*', 'Meal Plan*', 'Insights'],
  DreamWell: ['Hero*', 'Sounds', 'Stories*', 'Routine*', 'Insights'],
  WealthWise: ['Hero', 'Budget*', 'Invest', 'Save*', 'Reports'],
  Chatly: ['Hero', 'Groups*', 'Calls', 'Share*', 'Privacy'],
  FocusFlow: ['Hero*', 'Tasks*', 'Focus', 'Stats', 'Review*'],
};

const TITLE_POOL = [
  'Hero', 'Features', 'Track', 'Insights', 'Share', 'Customize', 'Sync', 'Premium', 'Widgets', 'Reminders',
  'Community', 'Offline', 'Privacy', 'Stats', 'Plans', 'Goals', 'Discover', 'Daily',
];

// Headline, the words to colour, subtitle; {n} is the category's noun.
const LINES: Record<string, [string, string, string]> = {
  Hero: ['Meet your new {n} app', 'new {n}', 'Everything you need, beautifully simple'],
  Features: ['Built for real life', 'real life', 'Every tool you need in one place'],
  Track: ['Track every single step', 'every single', 'See your {n} at a glance'],
  Insights: ['Insights that move you', 'move you', 'Smart reports, made for you'],
  Share: ['Share it with friends', 'with friends', 'Invite anyone in one tap'],
  Customize: ['Make it truly yours', 'truly yours', 'Themes, layouts and more'],
  Sync: ['Synced on every device', 'every device', 'Pick up right where you left off'],
  Premium: ['Unlock the full power', 'full power', 'Go premium for more {n}'],
  Widgets: ['Widgets at a glance', 'a glance', 'Your {n} on the home screen'],
  Reminders: ['Never miss a beat', 'a beat', 'Gentle reminders, right on time'],
  Community: ['Join a great community', 'great community', 'Millions already love it'],
  Offline: ['Works even offline', 'even offline', 'No signal? No problem'],
  Privacy: ['Private by design', 'by design', 'Your data stays yours'],
  Stats: ['Numbers that matter', 'that matter', 'Clear charts for your {n}'],
  Plans: ['Plans that fit you', 'fit you', 'Made for your pace'],
  Goals: ['Reach your goals faster', 'goals faster', 'Small steps, big results'],
  Discover: ['Discover something new', 'something new', 'Fresh picks every day'],
  Daily: ['Better every day', 'every day', 'A little {n} each morning'],
  Workouts: ['Workouts that adapt', 'that adapt', 'Train anywhere, any time'],
  Progress: ['See your real progress', 'real progress', 'Every rep counts'],
  Social: ['Train with friends', 'with friends', 'Challenges that keep you going'],
  Scan: ['Scan any meal instantly', 'meal instantly', 'Nutrition facts in a second'],
  Recipes: ['Recipes you will love', 'will love', 'Healthy food, full of flavour'],
  'Meal Plan': ['Your week, planned', 'week, planned', 'Meals that match your goals'],
  Sounds: ['Sounds for deep sleep', 'deep sleep', 'Rain, waves and white noise'],
  Stories: ['Stories to drift off', 'drift off', 'Calm voices for calm nights'],
  Routine: ['A calmer night routine', 'night routine', 'Wind down in ten minutes'],
  Budget: ['Budget without stress', 'without stress', 'Know where every dollar goes'],
  Invest: ['Invest with confidence', 'with confidence', 'Start small, grow steadily'],
  Save: ['Save more each month', 'each month', 'Automatic savings goals'],
  Reports: ['Reports made clear', 'made clear', 'Your money in one picture'],
  Groups: ['Groups that stay close', 'stay close', 'Chats for every circle'],
  Calls: ['Crystal clear calls', 'clear calls', 'Voice and video, free'],
  Tasks: ['Tasks, finally sorted', 'finally sorted', 'Lists that plan themselves'],
  Focus: ['Focus in deep blocks', 'deep blocks', 'Silence the noise'],
  Review: ['Review your best week', 'best week', 'Weekly recaps that motivate'],
};

const NOUNS: Record<string, string> = {
  fitness: 'fitness', health: 'health', food: 'food', sleep: 'sleep', finance: 'money', business: 'work',
  productivity: 'work', education: 'learning', social: 'chat', dating: 'dating', entertainment: 'fun',
  music: 'music', photography: 'photo', travel: 'travel', shopping: 'shopping', lifestyle: 'life',
  weather: 'weather', news: 'news', kids: 'family', utilities: 'tools',
};

// Element sequences of the slides and how many of each: B background, T text, I image.
export const COMPOSITIONS: Record<string, number> = {
  BTTI: 210, BTI: 89, BITTI: 61, BTTII: 23, BTII: 11, BITI: 9, BIITTI: 2,
};

const W = 1290;
const H = 2796;
const CX = W / 2;

function hsl(h: number, s: number, l: number): string {
  s /= 100;
  l /= 100;
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return `#${[f(0), f(8), f(4)].map((x) => Math.round(x * 255).toString(16).padStart(2, '0')).join('')}`;
}

function rgba(hex: string, a: number): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
}

interface Look {
  accent: string;
  dark: string;
  mid: string;
  light: string;
  kind: number;
  tilt: number;
}

function lookOf(index: number): Look {
  const hue = (index * 47 + 140) % 360;
  return {
    accent: hsl((hue + 40) % 360, 85, 62),
    dark: hsl(hue, 60, 9),
    mid: hsl(hue, 55, 24),
    light: hsl((hue + 20) % 360, 60, 42),
    kind: index % 5,
    tilt: index % 3,
  };
}

function background(look: Look, slideIndex: number, photo: boolean): SlideElement {
  if (photo) return createBackground({ fill: '#000000' });
  const stops = (colors: string[]) => colors.map((color, i) => ({ color, position: Math.round((100 * i) / (colors.length - 1)) }));
  switch ((look.kind + slideIndex) % 5) {
    case 0:
      return createBackground({ fill: look.dark });
    case 1:
      return createBackground({ gradient: { type: 'linear', angle: 150 + slideIndex * 5, stops: stops([look.dark, look.mid, look.light]) } });
    case 2:
      return createBackground({ gradient: { type: 'radial', stops: stops([look.light, look.mid, look.dark]) } });
    case 3:
      return createBackground({
        fillStack: {
          direction: 'vertical',
          segments: [
            { percent: 45, type: 'solid', color: look.dark, opacity: 1 },
            { percent: 55, type: 'linear', angle: 180, stops: stops([look.mid, look.light]), opacity: 1 },
          ],
        },
      });
    default:
      return createBackground({
        fillStack: {
          direction: 'horizontal',
          segments: [
            { percent: 50, type: 'solid', color: look.dark, opacity: 1 },
            { percent: 50, type: 'solid', color: look.mid, opacity: 1 },
          ],
        },
      });
  }
}

function runOver(content: string, part: string, fill: string): StyledRun[] {
  const start = content.indexOf(part);
  return start < 0 ? [] : [{ start, end: start + part.length, fill }];
}

const shadowText: Props = { shadow: true, shadowColor: 'rgba(0,0,0,0.5)', shadowBlur: 30, shadowOffsetX: 0, shadowOffsetY: 8 };

function headline(content: string, part: string, look: Look, y: number): SlideElement {
  return createText({
    content, x: CX, y, width: 1100, height: 250, fontSize: 112, fontWeight: '900', color: '#ffffff', letterSpacing: -2,
    styledRuns: runOver(content, part, look.accent), anchorX: 'center', anchorY: 'top', ...shadowText,
  });
}

function subtitle(content: string, y: number): SlideElement {
  return createText({
    content, x: CX, y, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: 'rgba(255,255,255,0.85)',
    anchorX: 'center', anchorY: 'top', shadow: true, shadowColor: 'rgba(0,0,0,0.5)', shadowBlur: 20, shadowOffsetY: 4,
  });
}

function phone(look: Look, fields: Props = {}): SlideElement {
  return createImage({
    src: '', x: CX, y: 1800, width: 900, height: 1900, borderRadius: 40, shadow: true, shadowColor: rgba(look.accent, 0.2),
    shadowBlur: 80, shadowOffsetY: 0, scaleSize: 'scale', anchorX: 'center', anchorY: 'bottom', ...fields,
  });
}

function photoImage(id: string): SlideElement {
  return createImage({ src: templatePhoto(id), x: CX, y: 800, width: 1200, height: 1400, objectFit: 'cover', opacity: 0.6, borderRadius: 24 });
}

function buildSlide(set: string, category: string, title: string, comp: string, look: Look, index: number, photoId?: string): Slide {
  const [head, part, sub] = LINES[title] ?? [`${title} made simple`, 'made simple', 'Designed for you'];
  const n = NOUNS[category] ?? 'app';
  let h = head.replace('{n}', n);
  let colour = part.replace('{n}', n);
  if (set === 'FitLife' && title === 'Hero') {
    h = 'Transform your body';
    colour = 'body';
  }
  const subText = set === 'FitLife' && title === 'Hero' ? 'Personalized workouts that adapt to you' : sub.replace('{n}', n);
  const letters = comp.split('');
  const firstText = letters.indexOf('T');
  const texts = letters.filter((c) => c === 'T').length;
  const trailing = letters.slice(firstText).filter((c) => c === 'I').length;
  const headY = photoId ? 350 : texts === 1 ? 320 : 300 + (index % 3) * 20;
  const elements: SlideElement[] = [background(look, index, !!photoId)];
  letters.slice(1, firstText).forEach((_, k) => {
    if (k === 0 && photoId) elements.push(photoImage(photoId));
    else elements.push(phone(look, { x: k === 0 ? 380 : 910, y: 1950, width: 700, height: 1500, opacity: 0.5, rotateY: k === 0 ? 8 : -8, shadow: false }));
  });
  elements.push(headline(h, colour, look, headY));
  if (texts > 1) elements.push(subtitle(subText, headY + 220));
  const tilt = look.tilt === 1 ? { rotateX: 3, rotateY: -5 } : look.tilt === 2 && index % 2 ? { rotateX: 4, rotateY: 5 } : {};
  if (trailing === 1) elements.push(phone(look, tilt));
  else if (trailing === 2) {
    elements.push(phone(look, { x: 400, y: 1750, width: 620, height: 1340, borderRadius: 36, rotateY: 6 }));
    elements.push(phone(look, { x: 900, y: 1800, width: 620, height: 1340, borderRadius: 36 }));
  }
  return { name: `${set} - ${title}`, width: W, height: H, elements };
}

/** Spreads the compositions evenly: each slot takes the one furthest behind its share. */
function compositionQueue(total: number, reserved: Record<string, number>): string[] {
  const left: Record<string, number> = { ...COMPOSITIONS };
  for (const [k, v] of Object.entries(reserved)) left[k] -= v;
  const keys = Object.keys(left);
  const want = Object.fromEntries(keys.map((k) => [k, left[k]]));
  const used: Record<string, number> = Object.fromEntries(keys.map((k) => [k, 0]));
  const out: string[] = [];
  for (let i = 0; i < total; i++) {
    let best = '';
    let bestLag = -Infinity;
    for (const k of keys) {
      if (used[k] >= want[k]) continue;
      const lag = ((i + 1) * want[k]) / total - used[k];
      if (lag > bestLag) {
        bestLag = lag;
        best = k;
      }
    }
    used[best] += 1;
    out.push(best);
  }
  return out;
}

function buildSets(): TemplateSet[] {
  const entries = SET_LIST.split(/\s+/).filter(Boolean).map((e) => {
    const [name, category, count] = e.split(':');
    return { name, category, count: Number(count) };
  });
  const photoSlides = Object.values(OWN_TITLES).flat().filter((t) => t.endsWith('*')).length;
  const total = entries.reduce((a, e) => a + e.count, 0);
  const queue = compositionQueue(total - photoSlides, { BITTI: photoSlides });
  const names = new Set<string>();
  let photo = 0;
  let q = 0;
  return entries.map((e, setIndex) => {
    const look = lookOf(setIndex);
    if (setIndex === 0) look.accent = '#4ade80';
    const own = OWN_TITLES[e.name];
    const slides: Slide[] = [];
    let pool = (setIndex * 5) % TITLE_POOL.length;
    for (let i = 0; i < e.count; i++) {
      let title: string;
      let photoId: string | undefined;
      if (own) {
        title = own[i].replace('*', '');
        if (own[i].endsWith('*')) photoId = PHOTO_IDS[photo++];
      } else {
        do title = TITLE_POOL[pool++ % TITLE_POOL.length];
        while (names.has(`${e.name} - ${title}`));
      }
      names.add(`${e.name} - ${title}`);
      slides.push(buildSlide(e.name, e.category, title, photoId ? 'BITTI' : queue[q++], look, i, photoId));
    }
    return { name: e.name, category: e.category, slides };
  });
}

export const TEMPLATE_SETS: TemplateSet[] = buildSets();
