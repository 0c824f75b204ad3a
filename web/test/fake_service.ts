// A stand-in for the settings service behind the global fetch: answers by "METHOD path" and
// records every request.
import { vi } from "vitest";

export interface Recorded {
  method: string;
  path: string;
  headers: Headers;
  body: string | null;
}

export type Answer = { status?: number; body?: unknown; text?: string } | (() => Promise<Response> | Response);

export class FakeService {
  requests: Recorded[] = [];
  private routes = new Map<string, Answer[]>();

  // Answers queue per route; the last one stays for later requests.
  on(route: string, ...answers: Answer[]): this {
    this.routes.set(route, answers);
    return this;
  }

  install(): this {
    vi.stubGlobal("fetch", (input: string, init: RequestInit = {}) => this.handle(input, init));
    return this;
  }

  bodies(route: string): unknown[] {
    return this.requests.filter((r) => `${r.method} ${r.path}` === route).map((r) => (r.body ? JSON.parse(r.body) : null));
  }

  private async handle(input: string, init: RequestInit): Promise<Response> {
    const method = init.method ?? "GET";
    const path = input;
    this.requests.push({ method, path, headers: new Headers(init.headers), body: (init.body as string) ?? null });
    const queue = this.routes.get(`${method} ${path.split("?")[0]}`);
    if (!queue || queue.length === 0) return new Response("404 page not found\n", { status: 404 });
    const answer = queue.length > 1 ? queue.shift()! : queue[0];
    if (typeof answer === "function") return answer();
    const status = answer.status ?? 200;
    if (answer.text !== undefined) return new Response(answer.text, { status });
    if (status === 204) return new Response(null, { status });
    return new Response(JSON.stringify(answer.body ?? null) + "\n", {
      status,
      headers: { "Content-Type": "application/json" },
    });
  }
}
