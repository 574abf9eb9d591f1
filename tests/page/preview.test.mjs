// The preview engine in Chromium: the demo rendered offline through the real graph (echo times,
// Bypass and Kill dry, width and pan, Auto gain), and the player on the real page with a live
// audio context (play and stop, files, STOP's fade), which the plug-in never builds.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { AUTOPLAY, eventually, launchBrowser, launchClockedBrowser, openPageLab, pauseClock } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser({ args: [AUTOPLAY] })));
after(async () => browser?.close());

const RATE = 48000;

// Renders notes through a graph built for `settings` on an OfflineAudioContext and returns each
// output channel's envelope: the largest magnitude per millisecond. `notes`: "pattern" plays the
// 16 steps once from 0.05 s at the settings' tempo, "one" a single pluck at 0.05 s. Also returns
// the latency of one echo side in milliseconds (its 4x oversampled shaper and its compressor's
// look-ahead), measured with an impulse.
async function render(page, settings, { notes = "pattern", seconds = 3 } = {}) {
    return page.evaluate(async ([s, which, secs, rate]) => {
        const { DEF } = lab.state;
        const pv = lab.preview;
        const p = { ...DEF, sync: false, wob: 0, ...s };
        const ctx = new OfflineAudioContext(2, Math.round(secs * rate), rate);
        const N = pv.build(ctx, p);
        if (which === "pattern")
            for (let step = 0; step < 16; step++)
                pv.playStep(N, step, 0.05 + step * pv.sixteenth(p.bpm));
        else
            pv.pluck(N, 57, 0.05);
        const out = await ctx.startRendering();
        const per = rate / 1000;
        const env = [0, 1].map((ch) => {
            const d = out.getChannelData(ch);
            const e = new Array(Math.floor(d.length / per)).fill(0);
            for (let i = 0; i < e.length * per; i++)
                e[Math.floor(i / per)] = Math.max(e[Math.floor(i / per)], Math.abs(d[i]));
            return e;
        });

        const probe = new OfflineAudioContext(1, rate / 10, rate);
        const click = probe.createBuffer(1, 1, rate);
        click.getChannelData(0)[0] = 0.01;
        const src = probe.createBufferSource();
        src.buffer = click;
        const shaper = probe.createWaveShaper();
        shaper.curve = new Float32Array([-1, 1]);
        shaper.oversample = "4x";
        src.connect(shaper).connect(probe.createDynamicsCompressor()).connect(probe.destination);
        src.start();
        const d = (await probe.startRendering()).getChannelData(0);
        let peak = 0;
        for (let i = 0; i < d.length; i++)
            if (Math.abs(d[i]) > Math.abs(d[peak]))
                peak = i;
        return { L: env[0], R: env[1], sideMs: (peak / rate) * 1000 };
    }, [settings, notes, seconds, RATE]);
}

// The lag (ms) at which `b` best matches `a`, searched over 10 ms to `maxLag`.
function lagOf(a, b, maxLag) {
    let best = { lag: -1, score: -Infinity };
    for (let lag = 10; lag <= maxLag; lag++) {
        let dot = 0;
        let nb = 0;
        for (let i = 0; i + lag < b.length; i++) {
            dot += a[i] * b[i + lag];
            nb += b[i + lag] * b[i + lag];
        }
        const score = nb > 0 ? dot / Math.sqrt(nb) : 0;
        if (score > best.score)
            best = { lag, score };
    }
    return best.lag;
}

const peakIn = (env, from, to) => Math.max(...env.slice(from, to));

test("one pattern rendered through the graph: the echoes come at the delay time", async () => {
    const { page, errors } = await openPageLab(browser);
    const time = 300; // not a multiple of a sixteenth, so the pattern cannot match itself
    const dry = await render(page, { bypass: true, time });
    const pp = await render(page, { dryKill: true, mix: 1, fb: 0, mode: "pp", time });
    const normal = await render(page, { dryKill: true, mix: 1, fb: 0, mode: "normal", time });
    // Each pass through an echo side adds the latency of its oversampled shaper and its
    // compressor's look-ahead (10.4 ms in Chromium).
    const la = dry.sideMs;
    assert.ok(la >= 0 && la < 15, `echo side latency ${la} ms`);
    assert.ok(peakIn(dry.L, 50, 2050) > 0.05, "the pattern sounds");

    // The crossing from the left side into the right one closes a cycle in the graph, which
    // Web Audio may run one render quantum (128 frames) late.
    const quantum = (128 / RATE) * 1000;
    const cases = [
        ["ping-pong, left: the first repeat", dry.L, pp.L, time + la, 0],
        ["ping-pong, right: the second repeat", dry.L, pp.R, 2 * (time + la), quantum],
        ["normal, left", dry.L, normal.L, time + la, 0],
        ["normal, right", dry.R, normal.R, time + la, 0],
    ];
    for (const [name, a, b, want, late] of cases) {
        const lag = lagOf(a, b, 1000);
        assert.ok(lag >= want - 1.5 && lag <= want + late + 1.5, `${name}: echo at ${lag} ms, expected ${want} ms`);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("Bypass plays the dry sound only; Kill dry at Mix 1 plays the echoes only", async () => {
    const { page, errors } = await openPageLab(browser);
    // A single pluck at 0.05 s lasts 0.35 s; the first echo comes 0.6 s later.
    const base = { time: 600, fb: 0.5, mode: "normal" };
    const bypass = await render(page, { ...base, bypass: true }, { notes: "one", seconds: 2 });
    const killed = await render(page, { ...base, dryKill: true, mix: 1 }, { notes: "one", seconds: 2 });
    for (const ch of ["L", "R"]) {
        assert.ok(peakIn(bypass[ch], 50, 400) > 0.05, `bypass ${ch}: the note`);
        assert.ok(peakIn(bypass[ch], 450, 2000) < 1e-4, `bypass ${ch}: no echo, ${peakIn(bypass[ch], 450, 2000)}`);
        assert.ok(peakIn(killed[ch], 0, 600) < 1e-4, `kill dry ${ch}: no dry sound, ${peakIn(killed[ch], 0, 600)}`);
        assert.ok(peakIn(killed[ch], 650, 1000) > 0.02, `kill dry ${ch}: the first echo`);
        assert.ok(peakIn(killed[ch], 1250, 1600) > 0.005, `kill dry ${ch}: the second echo`);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("width and pan place the echoes: hard left, mono", async () => {
    const { page, errors } = await openPageLab(browser);
    const base = { time: 600, fb: 0, mode: "normal", dryKill: true, mix: 1 };
    const left = await render(page, { ...base, pan: -1 }, { notes: "one", seconds: 1.2 });
    assert.ok(peakIn(left.L, 650, 1000) > 0.02 && peakIn(left.R, 0, 1200) < 1e-4, "pan -1: echoes on the left only");
    const right = await render(page, { ...base, pan: 1 }, { notes: "one", seconds: 1.2 });
    assert.ok(peakIn(right.R, 650, 1000) > 0.02 && peakIn(right.L, 0, 1200) < 1e-4, "pan 1: echoes on the right only");
    // Ping-pong at width 0: both repeats land in both channels alike.
    const mono = await render(page, { ...base, mode: "pp", width: 0 }, { notes: "one", seconds: 1.8 });
    const full = await render(page, { ...base, mode: "pp", width: 1 }, { notes: "one", seconds: 1.8 });
    for (let i = 600; i < 1800; i += 50)
        assert.ok(Math.abs(mono.L[i] - mono.R[i]) < 1e-4, `width 0: L and R alike at ${i} ms`);
    assert.ok(peakIn(full.R, 650, 1000) < 1e-4 && peakIn(full.L, 1250, 1600) < 1e-4, "width 1: first repeat left, second right");
    assert.deepEqual(errors, []);
    await page.close();
});

test("with Auto gain on, echoes at feedback 0.6 die away instead of holding at the limit", async () => {
    const { page, errors } = await openPageLab(browser);
    const base = { time: 200, fb: 0.6, mode: "normal", dryKill: true, mix: 1, agc: true };
    const r = await render(page, base, { notes: "one", seconds: 5 });
    const first = peakIn(r.L, 250, 450);
    const late = peakIn(r.L, 4000, 5000);
    assert.ok(first > 0.02, `first echo ${first}`);
    assert.ok(late < first * 0.01, `echoes after 4 s: ${late}, first ${first}`);
    assert.deepEqual(errors, []);
    await page.close();
});

// ---- the player on the page, with a live audio context ----

// Counts the audio contexts the page creates.
function countContexts() {
    window.__contexts = 0;
    for (const name of ["AudioContext", "webkitAudioContext"]) {
        const Base = window[name];
        if (Base)
            window[name] = class extends Base {
                constructor(...args) {
                    super(...args);
                    window.__contexts++;
                }
            };
    }
}

// A short 16-bit mono WAV file of a 440 Hz tone.
function wavTone(seconds = 0.5, rate = 44100) {
    const n = Math.round(seconds * rate);
    const b = Buffer.alloc(44 + 2 * n);
    b.write("RIFF", 0);
    b.writeUInt32LE(36 + 2 * n, 4);
    b.write("WAVEfmt ", 8);
    b.writeUInt32LE(16, 16);
    b.writeUInt16LE(1, 20);
    b.writeUInt16LE(1, 22);
    b.writeUInt32LE(rate, 24);
    b.writeUInt32LE(2 * rate, 28);
    b.writeUInt16LE(2, 32);
    b.writeUInt16LE(16, 34);
    b.write("data", 36);
    b.writeUInt32LE(2 * n, 40);
    for (let i = 0; i < n; i++)
        b.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
    return b;
}

const WAV = { name: "tone.wav", mimeType: "audio/wav", buffer: wavTone() };
const JUNK = { name: "notes.mp3", mimeType: "audio/mpeg", buffer: Buffer.from("these bytes are no audio at all\n".repeat(40)) };

const player = (page) => page.evaluate(() => ({
    playing: lab.state.PREVIEW.playing,
    exists: lab.state.PREVIEW.exists,
    button: document.getElementById("play").textContent,
    source: document.getElementById("srcName").textContent,
    contexts: window.__contexts,
}));

const clickPlay = (page) => page.evaluate(() => document.getElementById("play").click());

test("the plug-in never builds the preview, whatever the footer's controls receive", async () => {
    const { page, errors } = await openPageLab(browser, { plugin: true, init: countContexts });
    await clickPlay(page);
    await page.setInputFiles("#file", WAV);
    await page.evaluate(() => document.getElementById("osdL").click());
    await page.waitForTimeout(300);
    const seen = await player(page);
    assert.deepEqual(seen, { playing: false, exists: false, button: "▶ Play demo loop", source: "built-in pluck loop", contexts: 0 });
    assert.equal(await page.evaluate(() => lab.preview.engine()), null);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the demo plays and stops, feeds the meters and the tape counter, and follows the settings", async () => {
    const { page, errors } = await openPageLab(browser, { init: countContexts });
    assert.deepEqual(await player(page), { playing: false, exists: false, button: "▶ Play demo loop", source: "built-in pluck loop", contexts: 0 });

    await clickPlay(page);
    assert.deepEqual(await player(page), { playing: true, exists: true, button: "■ Stop", source: "built-in pluck loop", contexts: 1 });
    // Web Audio runs on its own clock: wait until the output has sounded and a second has passed
    // on the tape counter, then compare the counter with the time the test itself saw pass. (The
    // document's own counter, before the display's first tick, is spaced differently.)
    const started = Date.now();
    const live = await eventually(() => page.evaluate(() => {
        const { PREVIEW } = lab.state;
        const peak = (a) => {
            const d = new Float32Array(a.fftSize);
            a.getFloatTimeDomainData(d);
            return Math.max(...d.map(Math.abs));
        };
        return { state: lab.preview.engine().ctx.state, out: peak(PREVIEW.outL) + peak(PREVIEW.outR),
                 sizes: [PREVIEW.echoL.fftSize, PREVIEW.echoR.fftSize, PREVIEW.outL.fftSize, PREVIEW.outR.fftSize],
                 reduction: PREVIEW.reduction(), osd: document.getElementById("osdL").textContent,
                 counter: document.getElementById("osdR").textContent };
    }), (l) => l.out > 0.001 && /^SP {2}0:\d\d:\d\d$/.test(l.counter) && l.counter !== "SP  0:00:00");
    const waited = (Date.now() - started) / 1000;
    assert.equal(live.state, "running");
    assert.ok(live.out > 0.001, `output meters see the demo: ${live.out}`);
    assert.deepEqual(live.sizes, [1024, 1024, 512, 512]);
    assert.ok(live.reduction <= 0, `reduction ${live.reduction}`);
    assert.equal(live.osd, "▶ PLAY");
    assert.match(live.counter, /^SP {2}0:\d\d:\d\d$/, "the tape counter runs");
    const counted = Number(live.counter.slice(-5, -3)) * 60 + Number(live.counter.slice(-2));
    assert.ok(counted >= 1 && counted <= waited + 1, `the tape counter counts seconds: ${live.counter} after ${waited} s`);

    // A user change reaches the engine through the general update.
    await page.evaluate(() => {
        lab.knobs.time.set(700);
        lab.knobs.mix.set(1);
        lab.knobs.width.set(0.5);
        document.getElementById("dryKill").click();
    });
    // the engine glides to new settings on the audio clock
    const N = await eventually(() => page.evaluate(() => {
        const e = lab.preview.engine();
        return { delay: e.L.delay.delayTime.value, dry: e.dry.gain.value, aLR: e.aLR.gain.value, aLL: e.aLL.gain.value };
    }), (n) => Math.abs(n.delay - 0.7) < 0.001 && n.dry < 1e-3 && Math.abs(n.aLL - 0.75) < 1e-3 && Math.abs(n.aLR - 0.25) < 1e-3);
    // the slow wobble moves the delay by up to 0.7 ms at the default 20 %
    assert.ok(Math.abs(N.delay - 0.7) < 0.001, `delay ${N.delay}`);
    assert.ok(N.dry < 1e-3, `dry ${N.dry}`);
    assert.ok(Math.abs(N.aLL - 0.75) < 1e-3 && Math.abs(N.aLR - 0.25) < 1e-3, `matrix ${N.aLL} ${N.aLR}`);

    await clickPlay(page);
    assert.deepEqual(await player(page), { playing: false, exists: true, button: "▶ Play demo loop", source: "built-in pluck loop", contexts: 1 });
    await clickPlay(page);
    assert.equal((await player(page)).contexts, 1, "one engine for the page's life");
    assert.deepEqual(errors, []);
    await page.close();
});

test("an undecodable file shows the message and leaves the player as it was; a good one loops", async () => {
    const { page, errors } = await openPageLab(browser, { init: countContexts });
    const sourceIs = (text) => page.waitForFunction((t) => document.getElementById("srcName").textContent === t, text);

    await clickPlay(page);
    await page.setInputFiles("#file", JUNK);
    await sourceIs("Could not decode that file. Try a WAV, MP3 or OGG.");
    assert.deepEqual(await player(page), { playing: true, exists: true, button: "■ Stop",
                                           source: "Could not decode that file. Try a WAV, MP3 or OGG.", contexts: 1 });
    await clickPlay(page);
    assert.equal((await player(page)).button, "▶ Play demo loop", "still the demo: no file was taken");

    await page.setInputFiles("#file", WAV);
    await sourceIs("tone.wav (looping)");
    assert.deepEqual(await player(page), { playing: true, exists: true, button: "■ Stop", source: "tone.wav (looping)", contexts: 1 });
    assert.ok(await eventually(() => page.evaluate(() => {
        const d = new Float32Array(512);
        lab.state.PREVIEW.outL.getFloatTimeDomainData(d);
        return Math.max(...d.map(Math.abs)) > 0.05;
    }), true), "the file sounds");
    await clickPlay(page);
    assert.equal((await player(page)).button, "▶ Play file");

    // A failing file after a good one keeps the good one.
    await page.setInputFiles("#file", JUNK);
    await sourceIs("Could not decode that file. Try a WAV, MP3 or OGG.");
    await clickPlay(page);
    assert.deepEqual(await player(page), { playing: true, exists: true, button: "■ Stop",
                                           source: "Could not decode that file. Try a WAV, MP3 or OGG.", contexts: 1 });
    await clickPlay(page);
    assert.equal((await player(page)).button, "▶ Play file");
    assert.deepEqual(errors, []);
    await page.close();
});

test("STOP fades the echoes out at once, holds them through changes and restores them after 2300 ms", async (t) => {
    const { page, errors } = await openPageLab(await launchClockedBrowser(t, { args: [AUTOPLAY] }));
    await clickPlay(page);
    // The largest of the gains that STOP fades, and whether they are back at the settings.
    const faded = () => page.evaluate(() => {
        const e = lab.preview.engine();
        return Math.max(...[e.wet, e.fLL, e.fLR, e.fRR, e.fRL, e.sendL, e.sendR].map((g) => g.gain.value));
    });
    const restored = () => {
        const e = lab.preview.engine();
        const t = lab.preview.engineTargets(lab.state.P, e.slope);
        return [[e.wet.gain.value, t.wet], [e.fLR.gain.value, t.fLR], [e.fRL.gain.value, t.fRL], [e.sendL.gain.value, 1],
                [e.sendR.gain.value, 1]].every(([v, want]) => Math.abs(v - want) < 1e-3);
    };
    assert.ok(await eventually(() => page.evaluate(restored), true), "playing at the settings");
    assert.ok((await faded()) > 0.5);

    // From here the page's timers run only as the test moves its clock, so the wait that STOP
    // starts cannot end during the checks however busy the machine is; the gains still move in
    // the audio engine's own time.
    await pauseClock(page);
    await page.evaluate(() => document.getElementById("osdL").click());
    const gone = await eventually(faded, (v) => v < 1e-3);
    assert.ok(gone < 1e-3, `faded after STOP: ${gone}`);
    assert.equal(await page.evaluate(() => document.getElementById("osdL").textContent), "■ CLEAR");
    // A change meanwhile must not bring back the echoes being cleared: a gain it set would move
    // within these 300 ms of audio time.
    await page.evaluate(() => lab.knobs.mix.set(0.9));
    await page.waitForTimeout(300);
    const held = await faded();
    assert.ok(held < 1e-3, `held through a change: ${held}`);

    const holding = () => page.evaluate(() => lab.preview.engine().held);
    await page.clock.runFor(2299);
    assert.equal(await holding(), true, "still held 1 ms before the wait ends");
    assert.ok((await faded()) < 1e-3);
    await page.clock.runFor(1);
    assert.equal(await holding(), false, "released when the wait ends");
    assert.equal(await eventually(() => page.evaluate(restored), true), true, "back at the settings");
    assert.deepEqual(errors, []);
    await page.close();
});
