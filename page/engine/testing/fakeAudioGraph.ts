// A small stand-in for the Web Audio node graph: it records connections,
// parameter values and automation, starts and stops, in one shared log.
// Only what the engine uses is modelled.

type Target = FakeNode | FakeParam;

export class FakeParam {
  readonly automation: { target: number; startTime: number; timeConstant: number }[] = [];
  private current: number;

  constructor(
    readonly owner: FakeNode,
    readonly name: string,
    initial: number,
  ) {
    this.current = initial;
  }

  get value(): number {
    return this.current;
  }

  set value(v: number) {
    // As in the standard: non-finite values are refused, the rest stored in single precision.
    if (!Number.isFinite(v)) throw new TypeError(`${this.name}: non-finite value`);
    this.current = Math.fround(v);
  }

  setTargetAtTime(target: number, startTime: number, timeConstant: number): this {
    this.automation.push({ target, startTime, timeConstant });
    return this;
  }
}

let nextNodeNumber = 1;

export class FakeNode {
  readonly id = nextNodeNumber++;
  connections: Target[] = [];
  failDisconnect = false;

  constructor(
    readonly context: FakeAudioContext,
    readonly kind: string,
  ) {
    context.nodes.push(this);
    context.log.push(`create ${this.label}`);
  }

  get label(): string {
    return `${this.kind}#${this.id}`;
  }

  connect<T extends Target>(target: T): T {
    this.connections.push(target);
    return target;
  }

  disconnect(): void {
    this.context.log.push(`disconnect ${this.label}`);
    if (this.failDisconnect) throw new Error("disconnect refused");
    this.connections = [];
  }
}

export class FakeGain extends FakeNode {
  readonly gain = new FakeParam(this, "gain", 1);
  constructor(context: FakeAudioContext) {
    super(context, "gain");
  }
}

export class FakeBiquad extends FakeNode {
  type: BiquadFilterType = "lowpass";
  readonly frequency = new FakeParam(this, "frequency", 350);
  readonly Q = new FakeParam(this, "Q", 1);
  readonly gain = new FakeParam(this, "gain", 0);
  constructor(context: FakeAudioContext) {
    super(context, "biquad");
  }
}

class FakeScheduled extends FakeNode {
  startedAt: number | null = null;
  stopped = false;

  start(when = 0): void {
    if (this.startedAt !== null) throw new Error("already started");
    this.context.log.push(`start ${this.label}`);
    this.startedAt = when;
  }

  stop(): void {
    this.context.log.push(`stop ${this.label}`);
    // The standard refuses to stop a source that never started.
    if (this.startedAt === null) throw new Error("not started");
    this.stopped = true;
  }
}

export class FakeOscillator extends FakeScheduled {
  type: OscillatorType = "sine";
  readonly frequency = new FakeParam(this, "frequency", 440);
  readonly detune = new FakeParam(this, "detune", 0);
  constructor(context: FakeAudioContext) {
    super(context, "oscillator");
  }
}

export class FakeBufferSource extends FakeScheduled {
  buffer: FakeBuffer | null = null;
  loop = false;
  constructor(context: FakeAudioContext) {
    super(context, "bufferSource");
  }
}

export class FakeBuffer {
  private readonly channels: Float32Array[];
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number,
    readonly origin = "created",
  ) {
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  getChannelData(channel: number): Float32Array {
    return this.channels[channel]!;
  }
}

export class FakeAudioContext {
  static instances: FakeAudioContext[] = [];
  /** What the next context's decoder does with the bytes it is given. */
  static decode: (bytes: ArrayBuffer) => Promise<FakeBuffer> = async (bytes) =>
    new FakeBuffer(2, bytes.byteLength, 48000, "decoded");

  readonly log: string[] = [];
  readonly nodes: FakeNode[] = [];
  readonly destination: FakeNode;
  readonly decodedBytes: ArrayBuffer[] = [];
  sampleRate = 48000;
  currentTime = 0;
  state: AudioContextState = "suspended";
  resumeFails = false;
  suspendFails = false;
  closeFails = false;

  constructor(readonly options?: AudioContextOptions) {
    this.destination = new FakeNode(this, "destination");
    FakeAudioContext.instances.push(this);
  }

  createGain(): FakeGain {
    return new FakeGain(this);
  }
  createOscillator(): FakeOscillator {
    return new FakeOscillator(this);
  }
  createBufferSource(): FakeBufferSource {
    return new FakeBufferSource(this);
  }
  createBiquadFilter(): FakeBiquad {
    return new FakeBiquad(this);
  }
  createBuffer(channels: number, length: number, sampleRate: number): FakeBuffer {
    return new FakeBuffer(channels, length, sampleRate);
  }

  decodeAudioData(bytes: ArrayBuffer): Promise<FakeBuffer> {
    this.log.push("decode");
    this.decodedBytes.push(bytes);
    return FakeAudioContext.decode(bytes);
  }

  async resume(): Promise<void> {
    this.log.push("resume");
    if (this.resumeFails) throw new Error("resume refused");
    this.state = "running";
  }
  async suspend(): Promise<void> {
    this.log.push("suspend");
    if (this.suspendFails) throw new Error("suspend refused");
    this.state = "suspended";
  }
  async close(): Promise<void> {
    this.log.push("close");
    if (this.closeFails) throw new Error("close refused");
    this.state = "closed";
  }

  /** Every node created on this context that was started and not stopped. */
  get liveSources(): FakeNode[] {
    return this.nodes.filter(
      (n): n is FakeScheduled => n instanceof FakeScheduled && n.startedAt !== null && !n.stopped,
    );
  }
}

/** The context as the engine's code types it. */
export function asContext(fake: FakeAudioContext): AudioContext {
  return fake as unknown as AudioContext;
}

/** Parameters hold single precision; six digits read as the value that was set. */
const shown = (param: FakeParam) => Number(param.value.toPrecision(6));

/** Human-readable description of a node, for comparing lists. */
export function describe(node: unknown): string {
  if (node instanceof FakeOscillator) return `oscillator ${node.type} ${shown(node.frequency)}`;
  if (node instanceof FakeBufferSource) return `bufferSource${node.loop ? " loop" : ""}`;
  if (node instanceof FakeBiquad) return `biquad ${node.type} ${shown(node.frequency)} Q${shown(node.Q)}`;
  if (node instanceof FakeGain) return `gain ${shown(node.gain)}`;
  if (node instanceof FakeNode) return node.kind;
  return String(node);
}
