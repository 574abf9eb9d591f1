// Builds the interface page: one self-contained index.html with both fonts, every style
// sheet, the markup and the bundled script inlined. The native build embeds the result.
//
//   node resources/build.mjs --out <path>/index.html [--maker-host <host>]
//
// The output depends only on the files under resources/, so two builds give the same bytes.
import { build } from "esbuild";
import { mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { vignetteRule } from "./vignette.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.dirname(HERE);

const FONTS = [
    { family: "Hanken Grotesk", weight: "400 600", file: "fonts/hanken-grotesk-latin-400-normal.woff" },
    { family: "VT323", weight: "400", file: "fonts/vt323-latin-400-normal.woff" },
];

function option(argv, name, fallback) {
    const i = argv.indexOf(name);
    if (i < 0 && fallback !== undefined)
        return fallback;
    if (i < 0 || !argv[i + 1]) {
        console.error("usage: node resources/build.mjs --out <path>/index.html [--maker-host <host>]");
        process.exit(2);
    }
    return argv[i + 1];
}

const text = async (rel) => (await readFile(path.join(HERE, rel), "utf8")).replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
const base64 = async (rel) => (await readFile(path.join(HERE, rel))).toString("base64");

async function fontFaces() {
    const rules = [];
    for (const f of FONTS)
        rules.push(`@font-face{font-family:"${f.family}";src:url(data:font/woff;base64,${await base64(f.file)}) format("woff");`
                   + `font-weight:${f.weight};font-style:normal;font-display:block}`);
    return rules.join("\n");
}

// Style sheets are joined in file-name order; their numeric prefixes fix the cascade. The card's
// vignette, computed here, comes first as custom properties that the sheets use.
async function styles() {
    const names = (await readdir(path.join(HERE, "css"))).filter((n) => n.endsWith(".css")).sort();
    const sheets = [vignetteRule()];
    for (const n of names)
        sheets.push((await text(`css/${n}`)).trim());
    return sheets.join("\n");
}

// The knob photograph reaches the script as the virtual module "knob-picture".
const picturePlugin = {
    name: "knob-picture",
    setup(b) {
        b.onResolve({ filter: /^knob-picture$/ }, () => ({ path: "knob-picture", namespace: "picture" }));
        b.onLoad({ filter: /.*/, namespace: "picture" }, async () => ({
            contents: `export const PICTURE = "data:image/webp;base64,${await base64("knob.webp")}";\n`,
            loader: "js",
        }));
    },
};

async function script() {
    const result = await build({
        absWorkingDir: ROOT,
        entryPoints: ["resources/js/main.js"],
        bundle: true,
        format: "iife",
        target: "es2020",
        charset: "ascii",
        legalComments: "none",
        write: false,
        logLevel: "warning",
        plugins: [picturePlugin],
    });
    return result.outputFiles[0].text.trim().replace(/<\/script/gi, "<\\/script");
}

// The page is delivered as pure ASCII: the Linux web view serves it without a character set,
// and WebKit then reads bytes above 127 as windows-1252, whatever the page's own meta tag says.
// Markup takes numeric character references, style sheets CSS escapes, and the script gets
// \u escapes from the bundler.
const nonAscii = /[^\x00-\x7f]/gu;
const htmlEscaped = (s) => s.replace(nonAscii, (c) => `&#x${c.codePointAt(0).toString(16)};`);
const cssEscaped = (s) => s.replace(nonAscii, (c) => `\\${c.codePointAt(0).toString(16)} `);

async function main() {
    const out = path.resolve(option(process.argv, "--out"));
    // The maker's web site host, shared with the native side's link and update checks.
    const makerHost = option(process.argv, "--maker-host", "halvik.example");
    if (!/^[A-Za-z0-9.-]+$/.test(makerHost))
        throw new Error(`not a host name: ${makerHost}`);
    const [template, fonts, css, js] = await Promise.all([text("page.html"), fontFaces(), styles(), script()]);
    const parts = { fonts, styles: cssEscaped(css), script: js };
    const html = htmlEscaped(template).replaceAll("{{makerHost}}", makerHost).replace(/^@@(\w+)@@$/gm, (line, name) => {
        if (!(name in parts))
            throw new Error(`page.html: unknown marker ${line}`);
        return parts[name];
    });
    if (/[^\x00-\x7f]/u.test(html))
        throw new Error("the page must be pure ASCII");
    await mkdir(path.dirname(out), { recursive: true });
    await writeFile(out, html);
}

main().catch((e) => {
    console.error(e.message || e);
    process.exit(1);
});
