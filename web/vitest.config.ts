import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  test: {
    include: ["test/**/*.test.{ts,tsx}"],
    environment: "node",
    pool: "threads",
    // Files share their worker's modules and globals; every file must leave them as it found them
    // (real timers, no stubs, nothing of preact's effect queue pending).
    poolOptions: { threads: { maxThreads: 2, minThreads: 1, isolate: false } },
  },
});
