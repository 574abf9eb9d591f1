import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openBrowserMode, pagePath, ROOT } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test("two builds give the same bytes: pure ASCII, line feeds only", () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "tamsel-build-"));
    try {
        const outs = ["a", "b"].map((n) => {
            const out = path.join(dir, n, "index.html");
            const r = spawnSync(process.execPath, [path.join(ROOT, "resources/build.mjs"), "--out", out], { encoding: "utf8" });
            assert.equal(r.status, 0, r.stderr);
            return readFileSync(out);
        });
        assert.ok(outs[0].equals(outs[1]));
        // the Linux web view serves the page without a character set: bytes above 127 would be
        // read as windows-1252
        assert.ok(outs[0].every((byte) => byte < 0x80));
        assert.ok(!outs[0].includes("\r"));
        assert.ok(outs[0].toString("utf8").startsWith("<!doctype html>\n"));
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
});

test("the document has the fixed outline: two metas, title first, two style blocks, one script", async () => {
    const html = readFileSync(pagePath(), "utf8");
    const { page, errors } = await openBrowserMode(browser);
    const outline = await page.evaluate(() => ({
        head: [...document.head.children].map((e) => e.outerHTML),
        body: [...document.body.children].map((e) => e.tagName + (e.className ? "." + e.className : "")),
        title: document.title,
    }));
    assert.deepEqual(errors, []);
    assert.deepEqual(outline.head, ['<meta charset="utf-8">', '<meta name="viewport" content="width=device-width,initial-scale=1">']);
    assert.deepEqual(outline.body, ["TITLE", "STYLE", "STYLE", "DIV.unit", "SCRIPT"]);
    assert.equal(outline.title, "Tamsel Delay");

    const fontBlock = html.match(/<style>\n([^]*?)\n<\/style>/)[1];
    const faces = fontBlock.split("\n");
    assert.equal(faces.length, 2);
    assert.match(faces[0], /^@font-face\{font-family:"Hanken Grotesk";src:url\(data:font\/woff;base64,[A-Za-z0-9+/=]+\) format\("woff"\);font-weight:400 600;.*font-display:block\}$/);
    assert.match(faces[1], /^@font-face\{font-family:"VT323";src:url\(data:font\/woff;base64,[A-Za-z0-9+/=]+\) format\("woff"\);.*font-display:block\}$/);

    const script = html.match(/<script>\n([^]*)\n<\/script>/)[1];
    assert.match(script, /^\(\(\) => \{\n[^]*\n\}\)\(\);$/);
    const picture = script.match(/"data:image\/webp;base64,([A-Za-z0-9+/=]+)"/);
    assert.ok(picture, "the knob picture is a base64 WebP string");
    const webp = Buffer.from(picture[1], "base64");
    assert.equal(webp.toString("latin1", 0, 4) + webp.toString("latin1", 8, 12), "RIFFWEBP");
    await page.close();
});

test("both fonts load and the knob picture is 560 pixels square", async () => {
    const { page } = await openBrowserMode(browser);
    const got = await page.evaluate(async () => {
        await document.fonts.ready;
        const img = new Image();
        img.src = document.querySelector("#k-time image").getAttribute("href");
        await img.decode();
        return {
            fonts: [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`).sort(),
            picture: [img.naturalWidth, img.naturalHeight],
        };
    });
    assert.deepEqual(got.fonts, ["Hanken Grotesk 400 600 loaded", "VT323 400 loaded"]);
    assert.deepEqual(got.picture, [560, 560]);
    await page.close();
});
