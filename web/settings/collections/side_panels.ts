// What the side panels of a collection show of the related-collection and profile answers.

export interface RelatedCollection {
  collection: { id: string; name: string };
  score: number;
  shared_items: number;
  total_items: number;
}

export interface TimelineBucket {
  month: string;
  count: number;
}

export interface SemanticProfile {
  top_terms?: string[] | null;
  timeline?: TimelineBucket[] | null;
}

export const profileTermLimit = 8;
export const profileMonths = 3;

export function profileTerms(profile: SemanticProfile | null): string[] {
  return (profile?.top_terms ?? []).slice(0, profileTermLimit);
}

// The last three months of the timeline, oldest first; months are "YYYY-MM", so text order is
// time order whatever order the answer used.
export function recentTimeline(profile: SemanticProfile | null): TimelineBucket[] {
  const buckets = [...(profile?.timeline ?? [])].sort((a, b) => (a.month < b.month ? -1 : a.month > b.month ? 1 : 0));
  return buckets.slice(-profileMonths);
}
