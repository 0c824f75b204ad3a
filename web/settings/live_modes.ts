// The modes a user can pick for a run: the local modes, then the community modes that are enabled
// and not shadowed by a local one; each id (or, without one, name) once.

import type { Json } from "./bridge";

export interface LiveMode {
  id: string;
  name: string;
}

export function liveModes(localModes: readonly Json[] | undefined, communityPackages: readonly Json[] | undefined): LiveMode[] {
  const out: LiveMode[] = [];
  const seen = new Set<string>();
  const add = (m: Json) => {
    const key = String(m?.id || m?.name || "");
    if (!key || seen.has(key)) return;
    seen.add(key);
    out.push({ id: key, name: String(m.name || key) });
  };
  for (const m of localModes ?? []) add(m);
  for (const p of communityPackages ?? []) {
    if (p?.enabled && !p.shadowed && p.mode) add(p.mode);
  }
  return out;
}
