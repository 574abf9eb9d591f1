// Script time of one echo-map frame in Chromium: 64 taps in ping-pong (bars, glows and joins),
// a full scope of 256 values per side refreshed like the editor's 33 ms feed, and both meters:
// the cost of a frame in which something the map draws has changed. Prints the figures; asserts
// nothing about time.
//
//   node bench/page-map-frame.mjs [frames]
import { launchBrowser, openPageLab } from "../tests/page/harness.mjs";

const FRAMES = Number(process.argv[2]) || 600;

const browser = await launchBrowser();
try {
    const { page, errors } = await openPageLab(browser, { plugin: true });
    const result = await page.evaluate(async (frames) => {
        const { P, update } = lab.state;
        P.sync = false;
        P.mode = "pp";
        lab.knobs.time.set(20, true);
        lab.knobs.fb.set(1.1, true);
        update();
        const taps = lab.map.taps_();
        const span = lab.map.mapSpan(taps, P.time);
        const scope = () => Array.from({ length: 256 }, (_, i) => Math.sin(i / 9 + performance.now() / 100) * 0.6);
        const feed = () => window.__fakeBridge.deliver("meters", { l: 0.95, r: 0.4, gr: -6, playing: true, time: 12, bpm: 120,
                                                                   wl: scope(), wr: scope() });
        feed();
        const timer = setInterval(feed, 33);
        const canvas = document.getElementById("map");
        const ctx = canvas.getContext("2d");
        const run = (flush) => new Promise((done) => {
            const times = [];
            const frame = () => {
                performance.mark("map-start");
                lab.map.paintMap();
                if (flush)
                    ctx.getImageData(0, 0, 1, 1); // forces the drawing to be rasterised now
                performance.mark("map-end");
                times.push(performance.measure("map", "map-start", "map-end").duration);
                performance.clearMarks();
                performance.clearMeasures();
                if (times.length < frames)
                    requestAnimationFrame(frame);
                else
                    done(times);
            };
            requestAnimationFrame(frame);
        });
        await run(false); // warm-up
        const script = await run(false);
        const raster = await run(true);
        clearInterval(timer);
        const stats = (t) => {
            const s = [...t].sort((a, b) => a - b);
            return { mean: t.reduce((a, b) => a + b, 0) / t.length, median: s[s.length >> 1], p95: s[Math.floor(s.length * 0.95)],
                     max: s[s.length - 1] };
        };
        return { taps: taps.filter((t) => t.t <= span).length, W: canvas.clientWidth, bitmap: [canvas.width, canvas.height],
                 script: stats(script), raster: stats(raster) };
    }, FRAMES);
    const f = (s) => `mean ${s.mean.toFixed(3)} ms, median ${s.median.toFixed(3)} ms, p95 ${s.p95.toFixed(3)} ms, max ${s.max.toFixed(3)} ms`;
    console.log(`drawMap in Chromium, ${result.taps} taps drawn, scope 2 x 256 points, map ${result.W} px (bitmap ${result.bitmap.join("x")}), ${FRAMES} frames`);
    console.log(`MEASURE drawMap script time per frame: ${f(result.script)}`);
    console.log(`MEASURE drawMap with forced rasterisation: ${f(result.raster)}`);
    if (errors.length)
        console.log(`errors: ${errors.join("; ")}`);
    await page.close();
} finally {
    await browser.close();
}
