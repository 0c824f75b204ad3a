import type { Section } from "../sections";

export function PlaceholderView({ section }: { section: Section }) {
  return (
    <div class="view" data-view={section.key}>
      <p class="muted">{section.label}</p>
    </div>
  );
}
