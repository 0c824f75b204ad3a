// Ids derived from names: lower case, every run of characters other than a-z and 0-9 turned
// into "-", dashes trimmed at both ends.
export function slugify(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
}
