// A cache of built pages outside the source tree, keyed by everything the build reads, so that a
// fresh clone with the same sources copies the pages instead of type-checking and bundling again
// (what ccache does for the C++ objects).
import { createHash } from "node:crypto";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { homedir } from "node:os";
import { join, relative } from "node:path";

// What the type check (tsconfig's include) and the bundler read, relative to the web folder.
export const inputDirs = ["shared", "settings", "onboarding", "test"];
export const inputFiles = [
  "settings.html",
  "onboarding.html",
  "build.mjs",
  "build_cache.mjs",
  "vite.config.ts",
  "vitest.config.ts",
  "tsconfig.json",
  "package.json",
  "package-lock.json",
];
const keepEntries = 20;

function walk(dir, out) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) walk(path, out);
    else out.push(path);
  }
}

// The hex key of the sources under root: file names and contents, and node's major version.
export function cacheKey(root) {
  const files = [];
  for (const dir of inputDirs) {
    if (existsSync(join(root, dir))) walk(join(root, dir), files);
  }
  for (const file of inputFiles) {
    if (existsSync(join(root, file))) files.push(join(root, file));
  }
  const names = files.map((f) => relative(root, f)).sort();
  const hash = createHash("sha256");
  hash.update(`node ${process.versions.node.split(".")[0]}\0`);
  for (const name of names) {
    const body = readFileSync(join(root, name));
    hash.update(`${name}\0${body.length}\0`);
    hash.update(body);
  }
  return hash.digest("hex");
}

// Null when caching is off: TALVOR_WEB_CACHE=off, or with the compiler cache off
// (CCACHE_DISABLE), so that a cold build is cold here too.
export function defaultCacheDir() {
  if (process.env.TALVOR_WEB_CACHE === "off" || process.env.CCACHE_DISABLE) return null;
  if (process.env.TALVOR_WEB_CACHE_DIR) return process.env.TALVOR_WEB_CACHE_DIR;
  const base = process.env.XDG_CACHE_HOME || join(homedir(), ".cache");
  return join(base, "talvor", "web-pages");
}

const sha256 = (body) => createHash("sha256").update(body).digest("hex");

// Copies the cached pages into outDir. False when there is no complete, intact entry.
export function restore(cacheDir, key, pages, outDir) {
  const entry = join(cacheDir, key);
  let manifest;
  try {
    manifest = JSON.parse(readFileSync(join(entry, "manifest.json"), "utf8"));
  } catch {
    return false;
  }
  const bodies = [];
  for (const page of pages) {
    let body;
    try {
      body = readFileSync(join(entry, page));
    } catch {
      return false;
    }
    if (manifest[page] !== sha256(body)) return false;
    bodies.push(body);
  }
  mkdirSync(outDir, { recursive: true });
  pages.forEach((page, i) => writeFileSync(join(outDir, page), bodies[i]));
  const now = new Date();
  utimesSync(entry, now, now); // recently used: kept by prune
  return true;
}

// Stores the pages built in outDir under key. The entry appears whole or not at all; the oldest
// entries beyond the last few are removed.
export function store(cacheDir, key, pages, outDir) {
  mkdirSync(cacheDir, { recursive: true });
  const entry = join(cacheDir, key);
  const tmp = `${entry}.tmp-${process.pid}`;
  rmSync(tmp, { recursive: true, force: true });
  mkdirSync(tmp);
  const manifest = {};
  for (const page of pages) {
    copyFileSync(join(outDir, page), join(tmp, page));
    manifest[page] = sha256(readFileSync(join(tmp, page)));
  }
  writeFileSync(join(tmp, "manifest.json"), JSON.stringify(manifest));
  rmSync(entry, { recursive: true, force: true });
  try {
    renameSync(tmp, entry);
  } catch {
    // Another build stored the same key meanwhile.
    rmSync(tmp, { recursive: true, force: true });
  }
  prune(cacheDir);
}

function prune(cacheDir) {
  const all = readdirSync(cacheDir, { withFileTypes: true });
  const hourAgo = Date.now() - 3600 * 1000;
  for (const e of all) {
    // Left by a build that was stopped while storing.
    const path = join(cacheDir, e.name);
    if (e.name.includes(".tmp-") && statSync(path).mtimeMs < hourAgo) rmSync(path, { recursive: true, force: true });
  }
  const entries = all
    .filter((e) => e.isDirectory() && /^[0-9a-f]{64}$/.test(e.name))
    .map((e) => ({ path: join(cacheDir, e.name), mtime: statSync(join(cacheDir, e.name)).mtimeMs }))
    .sort((a, b) => b.mtime - a.mtime);
  for (const old of entries.slice(keepEntries)) rmSync(old.path, { recursive: true, force: true });
}
