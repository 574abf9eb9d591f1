// Saves screenshots of the page for a visual check, 750 px wide, in plug-in mode (fake bridge)
// and in browser mode, into build/page-screenshots/ (or the folder given as argument), and
// prints what a look cannot tell: fonts loaded and any overflow.
//
//   node tests/page/screenshots.mjs [folder]
import { mkdirSync } from "node:fs";
import path from "node:path";
import { launchBrowser, openPage, ROOT } from "./harness.mjs";

const outDir = path.resolve(process.argv[2] || path.join(ROOT, "build/page-screenshots"));
mkdirSync(outDir, { recursive: true });

const SHOTS = [
    { name: "plugin", plugin: true },
    { name: "plugin-more", plugin: true, open: "more" },
    { name: "plugin-dialog", plugin: true, open: "dialog" },
    { name: "browser", plugin: false, fullPage: true },
    { name: "browser-update", plugin: false, fullPage: true, open: "update" },
    { name: "browser-narrow", plugin: false, fullPage: true, viewport: { width: 480, height: 900 } },
];

const browser = await launchBrowser();
try {
    for (const shot of SHOTS) {
        const { page, errors } = await openPage(browser, { plugin: shot.plugin, viewport: shot.viewport || { width: 750, height: 811 } });
        if (shot.open === "more")
            await page.click(".moredet > summary");
        if (shot.open === "update")
            await page.evaluate(() => window.showUpdate({ version: "1.2.0", url: "https://example.invalid/", notes: "Fixes" }));
        if (shot.open === "dialog")
            await page.click("#psOpen");
        await page.waitForTimeout(400);
        const facts = await page.evaluate(() => ({
            fonts: [...document.fonts].map((f) => `${f.family}:${f.status}`).join(" "),
            scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
            viewport: [innerWidth, innerHeight],
            card: (({ width, height }) => [Math.round(width), Math.round(height)])(document.querySelector(".unit").getBoundingClientRect()),
        }));
        const file = path.join(outDir, `${shot.name}.png`);
        await page.screenshot({ path: file, fullPage: !!shot.fullPage });
        console.log(`${file}\n  fonts ${facts.fonts}; card ${facts.card.join("x")}; scroll ${facts.scroll.join("x")} in ${facts.viewport.join("x")}`
                    + (facts.scroll[0] > facts.viewport[0] ? "  HORIZONTAL OVERFLOW" : "")
                    + (errors.length ? `\n  errors: ${errors.join("; ")}` : ""));
        await page.close();
    }
} finally {
    await browser.close();
}
