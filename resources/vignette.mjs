// The card's vignette: a picture of the inset shadow the card once drew.
//
// An inset shadow of 90 px blur is re-blurred by the web view every time any part of the card is
// repainted: each step of the tracking band and of the Time knob's glow blurred a region wider
// than itself by the shadow's reach on every side, the largest single cost of an idle editor.
// The shadow's picture never changes, so the build computes it once: the darkness at a point of
// the card is the shadow's colour times the share of a Gaussian (sigma = half the blur, as the
// shadow itself) centred there that falls outside the card's rounded padding box.
//
// The picture is a nine-slice border image of the card's padding box: its corners are the
// shadow near each corner, its sides the one profile of a straight edge stretched along, and its
// middle, which the shadow does not reach, is clear (the card is at least twice that reach wide
// and high). All sizes are in the card's own CSS pixels, so the picture scales with the card
// exactly as the shadow did.
import { deflateSync } from "node:zlib";

export const BLUR = 90; // the shadow's blur radius
export const RADIUS = 27; // the padding box's corner radius: the card's 28 px less its 1 px border
const SIGMA = BLUR / 2;
export const REACH = 192; // from an edge, past which the shadow is below 1/10000 of its colour
const TEXEL = 4; // CSS pixels per texel of the picture

// The normal distribution's cumulative function, through erfc (fractional error below 1.2e-7).
function normalCdf(z) {
    const x = Math.abs(z) / Math.SQRT2;
    const t = 1 / (1 + 0.5 * x);
    const erfc = t * Math.exp(-x * x - 1.26551223 + t * (1.00002368 + t * (0.37409196 + t * (0.09678418
        + t * (-0.18628806 + t * (0.27886807 + t * (-1.13520398 + t * (1.48851587
        + t * (-0.82215223 + t * 0.17087277)))))))));
    return z >= 0 ? 1 - erfc / 2 : erfc / 2;
}

const gauss = (d) => Math.exp(-0.5 * (d / SIGMA) ** 2) / (SIGMA * Math.sqrt(2 * Math.PI));

// Share of the shadow at a point near the top-left corner, `x` and `y` CSS pixels inside the
// padding box's left and top edges (0 to 1): one less the Gaussian mass inside the box. The box
// is the quarter plane x, y > 0 less the bit of the corner square outside the rounded corner;
// that bit's mass is integrated over columns, each column's part in closed form.
export function cornerShare(x, y) {
    const steps = 540;
    const du = RADIUS / steps;
    let cut = 0;
    for (let i = 0; i < steps; i++) {
        const u = (i + 0.5) * du;
        const top = RADIUS - Math.sqrt(RADIUS * RADIUS - (RADIUS - u) ** 2);
        cut += gauss(u - x) * (normalCdf((top - y) / SIGMA) - normalCdf(-y / SIGMA)) * du;
    }
    return 1 - (normalCdf(x / SIGMA) * normalCdf(y / SIGMA) - cut);
}

// Share of the shadow `d` CSS pixels inside a straight edge, far from the corners.
export const edgeShare = (d) => 1 - normalCdf(d / SIGMA);

// PNG's checksum (zlib.crc32 is missing from the Node.js 18 that Debian installs)
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++)
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes)
        c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
}

// A black PNG of `size` x `size` pixels whose alpha is alpha(column, row), 0 to 255.
function blackPng(size, alpha) {
    const raw = Buffer.alloc(size * (1 + 2 * size));
    for (let row = 0; row < size; row++)
        for (let col = 0; col < size; col++)
            raw[row * (1 + 2 * size) + 1 + 2 * col + 1] = alpha(col, row);
    const header = Buffer.alloc(13);
    header.writeUInt32BE(size, 0);
    header.writeUInt32BE(size, 4);
    header.set([8, 4, 0, 0, 0], 8); // 8 bits, grey with alpha, no interlace
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                          chunk("IDAT", deflateSync(raw, { level: 9 })), chunk("IEND", Buffer.alloc(0))]);
}

// The shadow's share at the texel centres of a corner and of an edge's profile, computed once
// for both pictures.
let sharesAtTexels = null;
function shares() {
    if (!sharesAtTexels) {
        const k = REACH / TEXEL + 1;
        const corner = [];
        for (let row = 0; row < k; row++)
            for (let col = 0; col < k; col++)
                corner.push(cornerShare(col * TEXEL, row * TEXEL));
        sharesAtTexels = { k, corner, edge: Array.from({ length: k }, (_, i) => edgeShare(i * TEXEL)) };
    }
    return sharesAtTexels;
}

// The picture for a shadow of `opacity` (its colour's alpha), as the value of a `border-image`:
// one image of 2 K + 1 texels a side, K = REACH / TEXEL + 1, nine-sliced by the web view. Its
// corners are K texels of the corner's shadow; the middle row and column hold the straight edges'
// profile, stretched along each side; the middle texel is clear. Texel centres fall on whole
// multiples of TEXEL from the card's edge, the first on the edge itself, so the image overhangs
// the padding box by half a texel, where the card clips it.
export function vignetteBorderImage(opacity) {
    const { k, corner, edge } = shares();
    const size = 2 * k + 1;
    // distance in texels from the nearest side, or -1 in the middle row or column
    const along = (i) => (i < k ? i : i > k ? size - 1 - i : -1);
    const png = blackPng(size, (col, row) => {
        const x = along(col);
        const y = along(row);
        const share = x >= 0 && y >= 0 ? corner[y * k + x] : x >= 0 ? edge[x] : y >= 0 ? edge[y] : 0;
        return Math.round(255 * opacity * share);
    });
    return `url(data:image/png;base64,${png.toString("base64")}) ${k} / ${k * TEXEL}px / ${TEXEL / 2}px stretch`;
}

// Custom properties for the style sheets: the card's vignette in the normal and negative modes.
const VIGNETTES = { "--card-vignette": 0.55, "--card-vignette-neg": 0.25 };

export const vignetteRule = () =>
    `:root{${Object.entries(VIGNETTES).map(([name, opacity]) => `${name}:${vignetteBorderImage(opacity)}`).join(";")}}`;
