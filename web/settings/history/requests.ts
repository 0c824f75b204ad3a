// Requests of one kind where only the newest counts: a new one aborts the older, an answer that
// arrives after a newer request started is dropped, and each has a time limit.

export class LatestRequest {
  private seq = 0;
  private controller: AbortController | null = null;

  constructor(private readonly limitMs: number) {}

  // Runs `fn` with an abort signal; resolves to undefined when a newer request superseded it.
  async run<T>(fn: (signal: AbortSignal) => Promise<T>): Promise<T | undefined> {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    const seq = ++this.seq;
    const timer = setTimeout(() => controller.abort(), this.limitMs);
    try {
      const value = await fn(controller.signal);
      return seq === this.seq ? value : undefined;
    } catch (e) {
      if (seq !== this.seq || controller.signal.aborted) return undefined;
      throw e;
    } finally {
      clearTimeout(timer);
    }
  }

  cancel(): void {
    this.seq++;
    this.controller?.abort();
    this.controller = null;
  }
}

export const historyListLimitMs = 15000;
export const sidePanelLimitMs = 10000;
