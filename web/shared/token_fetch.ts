// Requests of a page served by one of the loopback services: the per-run token rides in a header
// on every request, the caller's other headers, method, body and abort signal pass through.

export function readPageToken(name: string): string {
  const value = (globalThis as Record<string, unknown>)[name];
  return typeof value === "string" ? value : "";
}

export function withToken(header: string, token: string, init: RequestInit = {}): RequestInit {
  if (!token) return init;
  const headers = new Headers(init.headers);
  headers.set(header, token);
  return { ...init, headers };
}

// The message of a failed answer: the service writes its error as plain text and a line feed.
export async function answerText(res: Response): Promise<string> {
  const text = await res.text();
  return text.replace(/\n$/, "");
}
