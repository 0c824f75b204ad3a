// Type-checks the sources, then builds each page into one self-contained HTML file.
//   node build.mjs <out dir>
// Pages already built from the same sources come from the cache in ~/.cache/talvor/web-pages
// (build_cache.mjs); TALVOR_WEB_CACHE=off always builds.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { cacheKey, defaultCacheDir, restore, store } from "./build_cache.mjs";
const root = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(root, "node_modules", "vite"))) {
  console.error("error: the web build's npm packages are missing (web/node_modules); run scripts/setup");
  process.exit(1);
}
const outDir = resolve(process.argv[2] ?? join(root, "dist"));
const pages = ["settings", "onboarding"];
const files = pages.map((page) => `${page}.html`);

const cacheDir = defaultCacheDir();
const key = cacheDir ? cacheKey(root) : "";
if (cacheDir && restore(cacheDir, key, files, outDir)) process.exit(0);

const { build } = await import("vite");

execFileSync(process.execPath, [join(root, "node_modules/typescript/bin/tsc"), "--noEmit", "-p", root], {
  stdio: "inherit",
});
mkdirSync(outDir, { recursive: true });
for (const page of pages) {
  await build({
    root,
    configFile: join(root, "vite.config.ts"),
    build: { outDir, rollupOptions: { input: join(root, `${page}.html`) } },
  });
}
if (cacheDir) {
  try {
    store(cacheDir, key, files, outDir);
  } catch (err) {
    console.warn(`warning: the built pages were not cached: ${err.message}`);
  }
}
