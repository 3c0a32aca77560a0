// A 2D context that records what is drawn, with text 10 pixels wide per character, for checking
// the drawing rules without a browser.
export interface Call {
  op: string;
  args: unknown[];
  font: string;
  fillStyle: unknown;
  globalAlpha: number;
  shadowBlur: number;
  shadowOffsetY: number;
}

export class FakeContext {
  calls: Call[] = [];
  fontSets: string[] = [];
  font_ = '10px sans-serif';
  fillStyle: unknown = '#000000';
  strokeStyle: unknown = '#000000';
  lineWidth = 1;
  globalAlpha = 1;
  shadowColor = 'transparent';
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  textAlign = 'start';
  textBaseline = 'alphabetic';
  private stack: Record<string, unknown>[] = [];

  get font() {
    return this.font_;
  }
  set font(f: string) {
    this.fontSets.push(f);
    // A font text the browser would refuse leaves the font as it was.
    if (this.refuses?.(f)) return;
    this.font_ = f;
  }
  refuses?: (font: string) => boolean;

  private record(op: string, args: unknown[]) {
    this.calls.push({
      op,
      args,
      font: this.font_,
      fillStyle: this.fillStyle,
      globalAlpha: this.globalAlpha,
      shadowBlur: this.shadowBlur,
      shadowOffsetY: this.shadowOffsetY,
    });
  }

  save() {
    const { calls, fontSets, stack, ...state } = this;
    void calls;
    void fontSets;
    void stack;
    this.stack.push({ ...state });
  }
  restore() {
    Object.assign(this, this.stack.pop());
  }
  measureText(text: string) {
    return { width: [...text].length * 10 };
  }
  createLinearGradient(...args: number[]) {
    const g = { kind: 'linear', args, stops: [] as unknown[], addColorStop: (at: number, c: string) => g.stops.push([at, c]) };
    return g;
  }
  createRadialGradient(...args: number[]) {
    const g = { kind: 'radial', args, stops: [] as unknown[], addColorStop: (at: number, c: string) => g.stops.push([at, c]) };
    return g;
  }
}

for (const op of [
  'clearRect', 'fillRect', 'fillText', 'beginPath', 'rect', 'moveTo', 'lineTo', 'quadraticCurveTo', 'closePath',
  'fill', 'stroke', 'clip', 'drawImage', 'translate', 'rotate', 'transform',
]) {
  (FakeContext.prototype as any)[op] = function (this: any, ...args: unknown[]) {
    this.record(op, args);
  };
}

export function asCtx(fake: FakeContext): CanvasRenderingContext2D {
  return fake as unknown as CanvasRenderingContext2D;
}
