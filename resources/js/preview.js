// The browser preview: a small delay of the page's own, built from Web Audio, so that the page
// opened in a browser can be heard. A demo loop of plucks and rim clicks, or a looped audio file,
// runs through a graph that follows P. It imitates the effect's chain (sends, two echo sides with
// filters, shaper, Auto gain, feedback, width and pan, ducking, wet and dry, output limiter) and
// feeds the echo map's trace, meters and echo-limit bar. It exists only in browser mode, once the
// footer's player is used; in the plug-in the effect itself plays and nothing here is built.
import { PLUGIN } from "./bridge.js";
import { drawMap, effFb } from "./map.js";
import { P, PREVIEW, update } from "./state.js";

// Demo pattern, one entry per sixteenth: MIDI note numbers, null for a rest. Rim clicks on
// steps 4 and 12.
export const PAT = Object.freeze([57, null, null, 64, null, null, 69, null, 67, null, null, 60, null, 72, null, null]);
export const RIM = Object.freeze([4, 12]);

const TICK_MS = 25; // scheduler period
const LOOKAHEAD = 0.12; // seconds scheduled ahead of the context's clock
const FIRST_NOTE = 0.06; // seconds from starting the demo to its first note

const GLIDE = 0.03; // time constant of every setting
const DELAY_GLIDE = 0.08; // delay time glides slower, like the effect's
const INSTANT = 0.001;
const FADE = 0.005; // STOP's fast fade
export const RESTORE_MS = 2300; // longer than the longest delay, so the lines have run empty

export const CURVE_POINTS = 2048;
const SIDE_POINTS = 1025;

// Auto gain as a compressor on each echo side, holding the echoes at about -14 dB; off it passes
// everything unchanged.
const AGC = { on: { threshold: -14, ratio: 20 }, off: { threshold: 0, ratio: 1 } };

export const DECODE_FAILED = "Could not decode that file. Try a WAV, MP3 or OGG.";

// Seconds per sixteenth note.
export function sixteenth(bpm) {
    return 60 / bpm / 4;
}

// The shaper's transfer curve for the saturation settings: 2048 points over [-1, 1], the same
// three characters as the effect's shaper (k = 1 + 14 x drive), scaled so that its largest
// magnitude is 1.
export function curve(sat, satType, drive) {
    const d = Number(drive) || 0;
    const k = 1 + 14 * d;
    const c = new Float32Array(CURVE_POINTS);
    let m = 0;
    for (let i = 0; i < CURVE_POINTS; i++) {
        const x = (i / (CURVE_POINTS - 1)) * 2 - 1;
        let y;
        if (!sat)
            y = x;
        else if (satType === "tape")
            y = Math.tanh(k * x);
        else if (satType === "tube")
            y = x >= 0 ? Math.tanh(k * x) : Math.tanh(0.55 * k * x) * 0.85 + 0.02 * d * x * x;
        else
            y = (Math.sign(x) * Math.min(0.8, 1 - Math.exp(-Math.abs(1.6 * k * x)))) / 0.8;
        c[i] = y;
        m = Math.max(m, Math.abs(y));
    }
    const norm = m > 0 ? m : 1;
    for (let i = 0; i < CURVE_POINTS; i++)
        c[i] /= norm;
    return c;
}

// The curve's gain for small signals: its step across the centre over the step in x, at least 1.
export function slopeOf(c) {
    const h = c.length / 2;
    return Math.max(1, (c[h] - c[h - 1]) / (2 / (c.length - 1)));
}

// DynamicsCompressorNode adds its own make-up gain, (1 / gain at 0 dBFS)^0.6: +8 dB for the Auto
// gain setting. Inside the echo loop that gain would keep feedback of 0.4 and more from ever
// dying away, so the side's make-up gain takes it back out.
export function makeupFor(threshold, ratio) {
    const fullRangeDb = threshold - threshold / ratio;
    return Math.pow(10, (0.6 * fullRangeDb) / 20);
}

// Every value the engine glides to for the settings p and the shaper's small-signal gain.
export function engineTargets(p, slope) {
    const drive = Number(p.drive) || 0;
    const crazy = Number(p.crazy) || 0;
    const mix = Number(p.mix) || 0;
    const w = Number(p.width) || 0;
    const pan = Number(p.pan) || 0;
    const fb = effFb(p);
    const pp = p.mode === "pp";

    const safe = 1 / slope;
    const wild = p.sat ? 1 / (1 + 0.35 * drive) : 1;
    const agc = p.agc ? AGC.on : AGC.off;
    const gL = Math.min(1, 1 - pan);
    const gR = Math.min(1, 1 + pan);
    const wob = Number(p.wob) || 0;
    return {
        delay: p.time / 1000,
        hp: p.hp,
        hpQ: p.res * 0.6,
        lp: p.lp,
        lpQ: p.res,
        pre: safe * Math.pow(wild / safe, crazy),
        threshold: agc.threshold,
        ratio: agc.ratio,
        makeup: makeupFor(agc.threshold, agc.ratio),
        // In ping-pong the mono sum enters the left side only; the right side hears the left
        // echo, and the way back to the left carries the feedback for both crossings.
        gLL: pp ? 0.5 : 1,
        gRL: pp ? 0.5 : 0,
        gRR: pp ? 0 : 1,
        send: 1,
        fLL: pp ? 0 : fb,
        fRR: pp ? 0 : fb,
        fLR: pp ? 1 : 0,
        fRL: pp ? fb * fb : 0,
        aLL: (gL * (1 + w)) / 2,
        aRR: (gR * (1 + w)) / 2,
        aLR: (gR * (1 - w)) / 2,
        aRL: (gL * (1 - w)) / 2,
        dry: p.bypass ? 1 : p.dryKill ? 0 : Math.cos((mix * Math.PI) / 2),
        wet: p.bypass ? 0 : Math.sin((mix * Math.PI) / 2) * Math.pow(Math.sqrt(Math.min(slope, 4)), 1 - crazy),
        duck: Number(p.duck) || 0,
        wobSlow: 0.0035 * wob,
        wobFast: 0.00025 * wob,
    };
}

function gain(ctx, value) {
    const g = ctx.createGain();
    g.gain.value = value;
    return g;
}

function sideCurve(fn) {
    const c = new Float32Array(SIDE_POINTS);
    for (let i = 0; i < SIDE_POINTS; i++)
        c[i] = fn((i / (SIDE_POINTS - 1)) * 2 - 1);
    return c;
}

function echoSide(ctx) {
    const s = {
        delay: ctx.createDelay(4.5),
        hp: ctx.createBiquadFilter(),
        lp: ctx.createBiquadFilter(),
        shaper: ctx.createWaveShaper(),
        pre: gain(ctx, 1),
        comp: ctx.createDynamicsCompressor(),
        makeup: gain(ctx, 1),
    };
    s.hp.type = "highpass";
    s.lp.type = "lowpass";
    s.shaper.oversample = "4x";
    s.comp.knee.value = 0;
    s.comp.ratio.value = 20;
    s.comp.attack.value = 0.002;
    s.comp.release.value = 0.18;
    s.delay.connect(s.hp).connect(s.lp).connect(s.shaper).connect(s.pre).connect(s.comp).connect(s.makeup);
    return s;
}

// Builds the whole graph on a context (a live one, or an offline one in tests) into its
// destination, and sets it at once from P. Returns the node set N.
export function build(ctx, p = P) {
    const N = { ctx, slope: 1, held: false, curveKey: null, noise: null };

    N.input = ctx.createGain();
    N.input.channelCount = 2;
    N.input.channelCountMode = "explicit";
    N.input.channelInterpretation = "speakers";
    const split = ctx.createChannelSplitter(2);
    N.input.connect(split);

    N.gLL = gain(ctx, 0);
    N.gRL = gain(ctx, 0);
    N.gRR = gain(ctx, 0);
    N.sendL = gain(ctx, 1);
    N.sendR = gain(ctx, 1);
    split.connect(N.gLL, 0);
    split.connect(N.gRL, 1);
    split.connect(N.gRR, 1);
    N.gLL.connect(N.sendL);
    N.gRL.connect(N.sendL);
    N.gRR.connect(N.sendR);

    N.L = echoSide(ctx);
    N.R = echoSide(ctx);
    N.sendL.connect(N.L.delay);
    N.sendR.connect(N.R.delay);

    N.fLL = gain(ctx, 0);
    N.fLR = gain(ctx, 0);
    N.fRR = gain(ctx, 0);
    N.fRL = gain(ctx, 0);
    N.L.makeup.connect(N.fLL).connect(N.L.delay);
    N.L.makeup.connect(N.fLR).connect(N.R.delay);
    N.R.makeup.connect(N.fRR).connect(N.R.delay);
    N.R.makeup.connect(N.fRL).connect(N.L.delay);

    N.aLL = gain(ctx, 1);
    N.aLR = gain(ctx, 0);
    N.aRR = gain(ctx, 1);
    N.aRL = gain(ctx, 0);
    const merge = ctx.createChannelMerger(2);
    N.L.makeup.connect(N.aLL).connect(merge, 0, 0);
    N.L.makeup.connect(N.aLR).connect(merge, 0, 1);
    N.R.makeup.connect(N.aRR).connect(merge, 0, 1);
    N.R.makeup.connect(N.aRL).connect(merge, 0, 0);

    // Ducking: the input's magnitude, smoothed, pulls the duck gain down from 1 by
    // duck x min(1, 7 x envelope).
    N.duckGain = gain(ctx, 1);
    N.wet = gain(ctx, 0);
    merge.connect(N.duckGain).connect(N.wet);
    const magnitude = ctx.createWaveShaper();
    magnitude.curve = sideCurve(Math.abs);
    const smooth = ctx.createBiquadFilter();
    smooth.type = "lowpass";
    smooth.frequency.value = 5;
    smooth.Q.value = 0.5;
    const depth = ctx.createWaveShaper();
    depth.curve = sideCurve((x) => -Math.min(1, 7 * Math.max(0, x)));
    N.duck = gain(ctx, 0);
    N.input.connect(magnitude).connect(smooth).connect(depth).connect(N.duck).connect(N.duckGain.gain);

    N.dry = gain(ctx, 1);
    N.input.connect(N.dry);
    N.master = gain(ctx, 0.9);
    N.dry.connect(N.master);
    N.wet.connect(N.master);
    N.limiter = ctx.createDynamicsCompressor();
    N.limiter.threshold.value = -1;
    N.limiter.knee.value = 0;
    N.limiter.ratio.value = 20;
    N.limiter.attack.value = 0.001;
    N.limiter.release.value = 0.1;
    N.master.connect(N.limiter).connect(ctx.destination);

    N.echoL = ctx.createAnalyser();
    N.echoR = ctx.createAnalyser();
    N.echoL.fftSize = N.echoR.fftSize = 1024;
    N.L.makeup.connect(N.echoL);
    N.R.makeup.connect(N.echoR);
    const outSplit = ctx.createChannelSplitter(2);
    N.outL = ctx.createAnalyser();
    N.outR = ctx.createAnalyser();
    N.outL.fftSize = N.outR.fftSize = 512;
    N.master.connect(outSplit);
    outSplit.connect(N.outL, 0);
    outSplit.connect(N.outR, 1);

    // Wobble: a slow and a fast sine on each side's delay time.
    N.wob = [];
    for (const [hz, side, slow] of [[0.61, N.L, true], [0.53, N.R, true], [3.7, N.L, false], [4.1, N.R, false]]) {
        const osc = ctx.createOscillator();
        osc.frequency.value = hz;
        const g = gain(ctx, 0);
        osc.connect(g).connect(side.delay.delayTime);
        osc.start();
        N.wob.push({ g, slow });
    }

    setEngine(N, p, true);
    return N;
}

function glide(N, param, value, tc) {
    param.setTargetAtTime(value, N.ctx.currentTime, tc);
}

// Sets the engine from the settings p. Every value glides (time constant 0.03 s, the delay time
// 0.08 s), or jumps when `instant`. While STOP's fade holds, the wet, feedback and send gains
// stay at 0, so that a change made meanwhile cannot bring back the echoes being cleared.
export function setEngine(N, p = P, instant = false) {
    const tc = instant ? INSTANT : GLIDE;
    const key = `${!!p.sat}|${p.satType}|${p.drive}`;
    if (key !== N.curveKey) {
        const c = curve(p.sat, p.satType, p.drive);
        N.L.shaper.curve = c;
        N.R.shaper.curve = c;
        N.slope = slopeOf(c);
        N.curveKey = key;
    }
    const t = engineTargets(p, N.slope);
    for (const s of [N.L, N.R]) {
        glide(N, s.delay.delayTime, t.delay, instant ? INSTANT : DELAY_GLIDE);
        glide(N, s.hp.frequency, t.hp, tc);
        glide(N, s.hp.Q, t.hpQ, tc);
        glide(N, s.lp.frequency, t.lp, tc);
        glide(N, s.lp.Q, t.lpQ, tc);
        glide(N, s.pre.gain, t.pre, tc);
        glide(N, s.comp.threshold, t.threshold, tc);
        glide(N, s.comp.ratio, t.ratio, tc);
        glide(N, s.makeup.gain, t.makeup, tc);
    }
    for (const k of ["gLL", "gRL", "gRR", "aLL", "aLR", "aRR", "aRL", "dry", "duck"])
        glide(N, N[k].gain, t[k], tc);
    if (!N.held) {
        for (const k of ["fLL", "fLR", "fRR", "fRL", "wet"])
            glide(N, N[k].gain, t[k], tc);
        glide(N, N.sendL.gain, t.send, tc);
        glide(N, N.sendR.gain, t.send, tc);
    }
    for (const w of N.wob)
        glide(N, w.g.gain, w.slow ? t.wobSlow : t.wobFast, tc);
}

// STOP: the wet, feedback and send gains drop what they were gliding to and fade out fast.
export function fadeEngine(N) {
    const now = N.ctx.currentTime;
    for (const g of [N.wet, N.fLL, N.fLR, N.fRR, N.fRL, N.sendL, N.sendR]) {
        g.gain.cancelScheduledValues(now);
        g.gain.setTargetAtTime(0, now, FADE);
    }
}

// The smaller of the two echo sides' gain reductions, in dB (0 or below).
export function reductionOf(N) {
    const r = (c) => (typeof c.reduction === "number" ? c.reduction : c.reduction.value);
    return Math.min(r(N.L.comp), r(N.R.comp));
}

// A plucked note of MIDI number m at time t: detuned saw and square through a closing low-pass.
export function pluck(N, m, t) {
    const ctx = N.ctx;
    const f = 440 * Math.pow(2, (m - 69) / 12);
    const saw = ctx.createOscillator();
    saw.type = "sawtooth";
    saw.frequency.value = f;
    const sq = ctx.createOscillator();
    sq.type = "square";
    sq.frequency.value = f * 1.004;
    const lp = ctx.createBiquadFilter();
    lp.type = "lowpass";
    lp.Q.value = 4;
    lp.frequency.setValueAtTime(4200, t);
    lp.frequency.exponentialRampToValueAtTime(380, t + 0.25);
    const env = ctx.createGain();
    env.gain.setValueAtTime(0.0001, t);
    env.gain.exponentialRampToValueAtTime(0.22, t + 0.004);
    env.gain.exponentialRampToValueAtTime(0.0001, t + 0.32);
    saw.connect(lp);
    sq.connect(lp);
    lp.connect(env).connect(N.input);
    for (const o of [saw, sq]) {
        o.start(t);
        o.stop(t + 0.35);
    }
}

// A rim click at time t: a burst of noise through a band-pass.
export function rim(N, t) {
    const ctx = N.ctx;
    if (!N.noise) {
        N.noise = ctx.createBuffer(1, Math.round(0.08 * ctx.sampleRate), ctx.sampleRate);
        const d = N.noise.getChannelData(0);
        for (let i = 0; i < d.length; i++)
            d[i] = Math.random() * 2 - 1;
    }
    const src = ctx.createBufferSource();
    src.buffer = N.noise;
    const bp = ctx.createBiquadFilter();
    bp.type = "bandpass";
    bp.frequency.value = 1900;
    bp.Q.value = 3;
    const env = ctx.createGain();
    env.gain.setValueAtTime(0.35, t);
    env.gain.exponentialRampToValueAtTime(0.0001, t + 0.06);
    src.connect(bp).connect(env).connect(N.input);
    src.start(t);
}

// Plays step `step` of the pattern at time t.
export function playStep(N, step, t) {
    if (PAT[step] !== null)
        pluck(N, PAT[step], t);
    if (RIM.includes(step))
        rim(N, t);
}

// The look-ahead scheduler's work at clock time `now`: every step due within the look-ahead goes
// to `play(step, time)`, and `seq` ({ step, next }) moves on by sixteenths at `bpm`.
export function scheduleAhead(seq, now, bpm, play) {
    let dt = sixteenth(bpm);
    if (!(dt > 0 && Number.isFinite(dt)))
        dt = sixteenth(120);
    while (seq.next < now + LOOKAHEAD) {
        play(seq.step, seq.next);
        seq.step = (seq.step + 1) % PAT.length;
        seq.next += dt;
    }
}

// ---- the page's engine ----

let N = null;
let timer = null;
let source = null;
let userBuf = null;
let restoreTimer = null;
let loads = 0;

const $ = (id) => document.getElementById(id);

// The page's engine, or null before the player was first used.
export const engine = () => N;

function ensureEngine() {
    if (N)
        return N;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context)
        return null;
    try {
        N = build(new Context());
    } catch (e) {
        return null; // no audio output: the page works without the preview
    }
    Object.assign(PREVIEW, {
        exists: true,
        echoL: N.echoL,
        echoR: N.echoR,
        outL: N.outL,
        outR: N.outR,
        reduction: () => reductionOf(N),
        fade,
    });
    drawMap(); // from now on every frame is painted
    return N;
}

function wake() {
    if (N.ctx.state === "suspended")
        N.ctx.resume().catch(() => {});
}

function setPlaying(on) {
    PREVIEW.playing = on;
    $("play").textContent = on ? "■ Stop" : userBuf ? "▶ Play file" : "▶ Play demo loop";
}

function startDemo() {
    const seq = { step: 0, next: N.ctx.currentTime + FIRST_NOTE };
    timer = setInterval(() => scheduleAhead(seq, N.ctx.currentTime, P.bpm, (step, t) => playStep(N, step, t)), TICK_MS);
}

function start() {
    if (userBuf) {
        source = N.ctx.createBufferSource();
        source.buffer = userBuf;
        source.loop = true;
        source.connect(N.input);
        source.start();
    } else {
        startDemo();
    }
    setPlaying(true);
}

function stop() {
    clearInterval(timer);
    timer = null;
    if (source) {
        try {
            source.stop();
        } catch (e) {
            // already stopped
        }
        source.disconnect();
        source = null;
    }
    setPlaying(false);
}

// STOP with the engine present: fade the echoes out, and after the lines have run empty let the
// general update set everything back. A second STOP starts the wait again.
function fade() {
    if (!N)
        return;
    clearTimeout(restoreTimer);
    N.held = true;
    fadeEngine(N);
    restoreTimer = setTimeout(() => {
        N.held = false;
        update();
    }, RESTORE_MS);
}

async function loadFile(input) {
    const file = input.files && input.files[0];
    input.value = ""; // choosing the same file again loads it again
    if (!file || !ensureEngine())
        return;
    wake();
    const load = ++loads;
    $("srcName").textContent = `Loading ${file.name}…`;
    let buf;
    try {
        buf = await N.ctx.decodeAudioData(await file.arrayBuffer());
    } catch (e) {
        if (load === loads)
            $("srcName").textContent = DECODE_FAILED;
        return;
    }
    // A later choice overtook this one.
    if (load !== loads)
        return;
    stop();
    userBuf = buf;
    $("srcName").textContent = `${file.name} (looping)`;
    start();
}

// The footer's player. In the plug-in the effect plays, so nothing is installed there.
export function installPreview() {
    if (PLUGIN)
        return;
    $("play").addEventListener("click", () => {
        if (!ensureEngine())
            return;
        wake();
        if (PREVIEW.playing)
            stop();
        else
            start();
    });
    $("file").addEventListener("change", (e) => loadFile(e.currentTarget));
}

// The last share of the general update: the engine follows P once it exists.
export function followSettings() {
    if (N)
        setEngine(N, P);
}
