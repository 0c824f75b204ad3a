// The page cache: a key that follows every input of the build, and entries that are used only whole.
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { cacheKey, defaultCacheDir, restore, store } from "../build_cache.mjs";

const pages = ["settings.html", "onboarding.html"];

function tree() {
  const root = mkdtempSync(join(tmpdir(), "web-cache-"));
  const files = {
    "settings.html": "<div id=app></div>",
    "onboarding.html": "<div id=app></div>",
    "package-lock.json": '{"lockfileVersion":3}',
    "vite.config.ts": "export default {}",
    "shared/keys.ts": "export const a = 1;",
    "settings/views/list.tsx": "export const List = () => null;",
    "onboarding/styles.css": "body {}",
    "test/keys.test.ts": "// a test",
  };
  for (const [name, body] of Object.entries(files)) write(root, name, body);
  return root;
}

function write(root, name, body) {
  mkdirSync(dirname(join(root, name)), { recursive: true });
  writeFileSync(join(root, name), body);
}

test("the key changes with every input of the build and only with those", () => {
  const changes = [
    ["a page source", (r) => write(r, "settings/views/list.tsx", "export const List = () => 1;")],
    ["a style sheet", (r) => write(r, "onboarding/styles.css", "body { margin: 0 }")],
    ["the lock file", (r) => write(r, "package-lock.json", '{"lockfileVersion":2}')],
    ["the bundler config", (r) => write(r, "vite.config.ts", "export default { base: '/' }")],
    ["a page", (r) => write(r, "onboarding.html", "<main></main>")],
    ["a new source", (r) => write(r, "shared/more.ts", "")],
    ["a type-checked test", (r) => write(r, "test/keys.test.ts", "// changed")],
    ["a renamed source", (r) => renameSync(join(r, "shared/keys.ts"), join(r, "shared/keys2.ts"))],
    ["a new build config", (r) => write(r, "tsconfig.json", "{}")],
  ];
  for (const [what, change] of changes) {
    const root = tree();
    const before = cacheKey(root);
    assert.equal(cacheKey(root), before, "the same tree gives the same key");
    change(root);
    assert.notEqual(cacheKey(root), before, what);
    rmSync(root, { recursive: true });
  }

  const root = tree();
  const before = cacheKey(root);
  write(root, "e2e/flow.test.mjs", "// browser test");
  write(root, "dist/settings.html", "old output");
  write(root, "node_modules/x/index.js", "");
  assert.equal(cacheKey(root), before, "files the build does not read leave the key alone");
  rmSync(root, { recursive: true });
});

test("the key does not depend on where the tree is", () => {
  const a = tree();
  const b = tree();
  assert.equal(cacheKey(a), cacheKey(b));
  rmSync(a, { recursive: true });
  rmSync(b, { recursive: true });
});

test("stored pages come back byte for byte; a missing or damaged entry is a miss", () => {
  const cache = mkdtempSync(join(tmpdir(), "web-cache-store-"));
  const built = mkdtempSync(join(tmpdir(), "web-cache-built-"));
  const out = mkdtempSync(join(tmpdir(), "web-cache-out-"));
  const key = "a".repeat(64);
  writeFileSync(join(built, "settings.html"), "<html>settings \u00e9</html>");
  writeFileSync(join(built, "onboarding.html"), "<html>onboarding</html>");

  assert.equal(restore(cache, key, pages, out), false, "nothing stored yet");
  store(cache, key, pages, built);
  assert.equal(restore(cache, "b".repeat(64), pages, out), false, "another key");
  assert.equal(restore(cache, key, pages, out), true);
  for (const page of pages) {
    assert.deepEqual(readFileSync(join(out, page)), readFileSync(join(built, page)), page);
  }

  writeFileSync(join(cache, key, "onboarding.html"), "<html>cut");
  const stale = join(out, "onboarding.html");
  writeFileSync(stale, "left alone");
  assert.equal(restore(cache, key, pages, out), false, "a damaged page");
  assert.equal(readFileSync(stale, "utf8"), "left alone", "a miss writes nothing");

  rmSync(join(cache, key, "onboarding.html"));
  assert.equal(restore(cache, key, pages, out), false, "a missing page");

  store(cache, key, pages, built);
  assert.equal(restore(cache, key, pages, out), true, "storing again mends the entry");
  for (const dir of [cache, built, out]) rmSync(dir, { recursive: true });
});

test("only the last used entries are kept", () => {
  const cache = mkdtempSync(join(tmpdir(), "web-cache-prune-"));
  const built = mkdtempSync(join(tmpdir(), "web-cache-built-"));
  const out = mkdtempSync(join(tmpdir(), "web-cache-out-"));
  for (const page of pages) writeFileSync(join(built, page), page);
  const keys = Array.from({ length: 22 }, (_, i) => i.toString(16).padStart(64, "0"));
  for (const key of keys.slice(0, 20)) store(cache, key, pages, built);
  // Stored an hour apart, keys[0] the oldest.
  keys.slice(0, 20).forEach((key, i) => {
    const at = new Date(Date.now() - (20 - i) * 3600 * 1000);
    utimesSync(join(cache, key), at, at);
  });
  assert.equal(restore(cache, keys[0], pages, out), true, "used again, so kept");
  store(cache, keys[20], pages, built);
  store(cache, keys[21], pages, built);
  const kept = keys.filter((key) => existsSync(join(cache, key)));
  assert.deepEqual(kept, [keys[0], ...keys.slice(3)]);
  for (const dir of [cache, built, out]) rmSync(dir, { recursive: true });
});

test("the cache is off on request and with the compiler cache off", () => {
  const saved = { ...process.env };
  try {
    delete process.env.CCACHE_DISABLE;
    delete process.env.TALVOR_WEB_CACHE;
    process.env.TALVOR_WEB_CACHE_DIR = "/somewhere";
    assert.equal(defaultCacheDir(), "/somewhere");
    process.env.TALVOR_WEB_CACHE = "off";
    assert.equal(defaultCacheDir(), null);
    delete process.env.TALVOR_WEB_CACHE;
    process.env.CCACHE_DISABLE = "1";
    assert.equal(defaultCacheDir(), null);
  } finally {
    process.env = saved;
  }
});
