// The card's vignette: the build's picture against the inset shadow it replaces, drawn by the
// browser side by side, and the numbers behind the picture against a plain numeric integration.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { BLUR, RADIUS, REACH, cornerShare, edgeShare, vignetteBorderImage } from "../../resources/vignette.mjs";
import { eventually, launchBrowser, openPage, pixelsOf } from "./harness.mjs";

// The share of a Gaussian of sigma BLUR / 2 centred at (x, y) that falls outside the rounded
// quarter plane, summed over a fine grid: slow, but free of the closed forms under test.
function bruteShare(x, y) {
    const sigma = BLUR / 2;
    const h = 0.5;
    const span = 4.5 * sigma;
    let inside = 0;
    let total = 0;
    for (let v = y - span + h / 2; v < y + span; v += h)
        for (let u = x - span + h / 2; u < x + span; u += h) {
            const w = Math.exp(-((u - x) ** 2 + (v - y) ** 2) / (2 * sigma * sigma));
            total += w;
            const inCorner = u < RADIUS && v < RADIUS && (u - RADIUS) ** 2 + (v - RADIUS) ** 2 > RADIUS * RADIUS;
            if (u > 0 && v > 0 && !inCorner)
                inside += w;
        }
    return 1 - inside / total;
}

test("the shadow's share matches a numeric integration, joins the edge profile and fades out by REACH", () => {
    for (const [x, y] of [[0, 0], [0, 60], [8, 8], [20, 3], [40, 40], [90, 150], [0, REACH], [REACH, 10]])
        assert.ok(Math.abs(cornerShare(x, y) - bruteShare(x, y)) < 2e-3, `share at ${x}, ${y}: ${cornerShare(x, y)} against ${bruteShare(x, y)}`);
    for (const d of [0, 12, 45, 100])
        assert.ok(Math.abs(cornerShare(d, REACH) - edgeShare(d)) < 2e-4, `edge at ${d}`);
    assert.ok(Math.abs(edgeShare(0) - 0.5) < 1e-6);
    assert.ok(cornerShare(REACH, REACH) < 1e-4 && edgeShare(REACH) < 1e-4);
});

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Two cards as the page draws them, one with the inset shadow and one with the picture, at a
// zoom; returns the largest difference of a colour channel inside their padding boxes, 0 to 255.
async function largestDifference(opacity, zoom) {
    const page = await browser.newPage();
    try {
        await page.setViewportSize({ width: 1400, height: 760 });
        const card = "position:absolute;top:8px;width:600px;height:480px;border:1px solid #4c1782;border-radius:28px;"
            + "background:linear-gradient(180deg,#22104a,#1a0a33 45%,#12072a);overflow:hidden;isolation:isolate";
        await page.setContent(`<body style="margin:0;background:#000;zoom:${zoom}">
            <div style="${card};left:8px;box-shadow:inset 0 0 ${BLUR}px rgba(0,0,0,${opacity})"></div>
            <div style="${card};left:648px"><div style="position:absolute;inset:0;z-index:-1;
                border-image:${vignetteBorderImage(opacity)}"></div></div></body>`);
        // the picture is an image: a screenshot taken before it has painted is taken again
        return await eventually(() => compareCards(page, zoom), (worst) => worst <= 3);
    } finally {
        await page.close();
    }
}

// The largest difference between the two cards on screen, pixel by pixel over the first card's
// padding box (598 x 478 CSS pixels at 9, 9) and its twin 640 CSS pixels to the right, less two
// device pixels along their anti-aliased outline.
async function compareCards(page, zoom) {
    const o = Math.floor(9 * zoom); // the padding box's corner, the same on both axes
    const width = Math.ceil(607 * zoom) - o;
    const height = Math.ceil(487 * zoom) - o;
    const shoot = async (x) => pixelsOf(page, await page.screenshot({ clip: { x, y: o, width, height } }));
    const [a, b] = [await shoot(o), await shoot(o + Math.round(640 * zoom))];
    const m = 2 / zoom;
    const r = RADIUS;
    const inside = (x, y) => {
        const cx = Math.min(Math.max(x, r), 598 - r);
        const cy = Math.min(Math.max(y, r), 478 - r);
        return x > m && y > m && x < 598 - m && y < 478 - m && Math.hypot(x - cx, y - cy) < r - m;
    };
    let worst = 0;
    for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++) {
            if (!inside((o + x + 0.5) / zoom - 9, (o + y + 0.5) / zoom - 9))
                continue;
            for (let i = (y * width + x) * 4, end = i + 3; i < end; i++)
                worst = Math.max(worst, Math.abs(a[i] - b[i]));
        }
    return worst;
}

test("the picture draws the inset shadow it replaces, within 3 levels, in both modes and at any zoom", async () => {
    for (const opacity of [0.55, 0.25])
        for (const zoom of [1, 0.7, 1.1]) {
            const worst = await largestDifference(opacity, zoom);
            assert.ok(worst <= 3, `opacity ${opacity}, zoom ${zoom}: ${worst} levels apart`);
        }
});

test("the page's card shows the picture for its mode, and it stays off the pointer's way", async () => {
    const { page } = await openPage(browser, { plugin: true });
    const shown = () => page.evaluate(() => {
        const style = getComputedStyle(document.querySelector(".unit > .vignette"));
        return { source: style.borderImageSource, pointer: style.pointerEvents };
    });
    const picture = (opacity) => vignetteBorderImage(opacity).match(/^url\((data:[^)]*)\)/)[1];
    const plain = await shown();
    await page.evaluate(() => document.documentElement.classList.add("neg"));
    const negative = await shown();
    assert.ok(plain.source.includes(picture(0.55)), "normal mode: the picture of the 0.55 shadow");
    assert.ok(negative.source.includes(picture(0.25)), "negative mode: the picture of the 0.25 shadow");
    assert.equal(plain.pointer, "none");
    await page.close();
});
