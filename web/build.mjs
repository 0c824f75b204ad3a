// Type-checks the sources, then builds each page into one self-contained HTML file.
//   node build.mjs <out dir>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
const root = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(root, "node_modules", "vite"))) {
  console.error("error: the web build's npm packages are missing (web/node_modules); run scripts/setup");
  process.exit(1);
}
const { build } = await import("vite");
const outDir = resolve(process.argv[2] ?? join(root, "dist"));
const pages = ["settings", "onboarding"];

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
