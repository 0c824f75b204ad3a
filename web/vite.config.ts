import { defineConfig } from "vite";
import { viteSingleFile } from "vite-plugin-singlefile";

// One self-contained HTML file per page: the service embeds it and serves nothing else.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  plugins: [viteSingleFile({ removeViteModuleLoader: true })],
  build: {
    emptyOutDir: false,
    reportCompressedSize: false,
    modulePreload: false,
  },
  logLevel: "warn",
});
