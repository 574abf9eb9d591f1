// Placeholder page build: writes a minimal document until the page sources land.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
const out = process.argv[process.argv.indexOf("--out") + 1];
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><title>Tamsel Delay</title></body></html>\n");
