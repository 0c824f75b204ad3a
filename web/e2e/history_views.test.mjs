// The Transcribe, History and Collections views in headless chromium against the harness's
// settings service, its seeded history and its fake upload and replay work.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { screenshots, settingsSession } from "./harness.mjs";

const session = settingsSession();

async function openSection(t, section) {
  const opened = await session.open(t, { section, height: 900 });
  await opened.page.locator(`.section-host:not([hidden]) [data-view="${section}"]`).waitFor();
  return opened;
}

// What every test ends with: no console errors and no refused request.
function cleanRun({ traffic, consoleErrors }) {
  assert.deepEqual(consoleErrors, []);
  for (const r of traffic) assert.notEqual(r.status, 401, `${r.method} ${r.url} got 401`);
}

const button = (scope, name) => scope.getByRole("button", { name, exact: true });
const requests = (traffic, method, path) => traffic.filter((r) => r.method === method && new URL(r.url).pathname === path);
const rows = (page) => page.locator(".history-table tbody tr");
const audio = (name) => ({ name, mimeType: "audio/wav", buffer: Buffer.from("RIFF....WAVE") });

describe("Transcribe, History and Collections views", () => {
  it("transcribes files and a folder to Done, and reads an error with one success as done", async (t) => {
    const opened = await openSection(t, "transcribe");
    const { page } = opened;
    const folder = join(opened.harness.ready.home, "Uploads");
    mkdirSync(join(folder, "calls"), { recursive: true });
    writeFileSync(join(folder, "memo.m4a"), "m4a");
    writeFileSync(join(folder, "calls", "monday.mp3"), "mp3");
    writeFileSync(join(folder, "notes.txt"), "not audio");

    await page.getByLabel("Choose files").setInputFiles([audio("first.wav"), audio("second.wav")]);
    await page.getByLabel("Choose folder").setInputFiles(folder);
    const listed = await page.locator(".file-list li > span").allTextContents();
    assert.equal(listed.length, 4, listed.join(", "));
    assert.ok(listed.some((n) => n.endsWith("calls/monday.mp3")), listed.join(", "));
    const posted = page.waitForRequest((r) => new URL(r.url()).pathname === "/transcribe");
    await button(page, "Transcribe Batch").click();
    await posted;
    const status = page.locator('.batch-status[data-outcome="done"]');
    await status.waitFor();
    assert.equal(await status.locator(".counts").textContent(), "Succeeded 4Failed 0Total 4");
    assert.equal(await status.locator(".batch-stage").textContent(), "Done");
    await status.locator(".entry-text", { hasText: "Transcript of first.wav" }).waitFor();
    await status.getByText("Results are saved to history.").waitFor();
    // The form names the folder's files by their paths inside it; the job reports those names.
    const names = await status.locator(".file-results strong").allTextContents();
    assert.ok(names.some((n) => n.endsWith("calls/monday.mp3")), names.join(", "));
    await screenshots(page, "transcribe-batch");

    await button(page, "Clear").click();
    await page.getByLabel("Choose files").setInputFiles([audio("will-fail.wav"), audio("fine.wav")]);
    await button(page, "Transcribe Batch").click();
    const mixed = page.locator('.batch-status[data-outcome="done"]');
    await mixed.waitFor();
    assert.equal(await mixed.locator(".counts").textContent(), "Succeeded 1Failed 1Total 2");
    await mixed.locator(".field-error", { hasText: "decode audio: unsupported file" }).waitFor();
    cleanRun(opened);
  });

  it("adds, edits, cancels, saves and removes watched folders, and reruns one to done", async (t) => {
    const opened = await openSection(t, "transcribe");
    const { page, harness, traffic } = opened;
    const dir = join(harness.ready.home, "Recordings");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "memo.m4a"), "m4a");
    await page.getByRole("tab", { name: "Watched Folders" }).click();
    await button(page, "Add watch folder").click();
    const card = page.locator(".card.folder").first();
    await button(card, "Save").click();
    await card.getByText("Name is required.").waitFor();
    await card.getByLabel("Name", { exact: true }).fill("Voice Memos");
    await button(card, "Save").click();
    await card.getByText("Folder path is required.").waitFor();
    await card.getByLabel("Folder path").fill(dir);
    await button(card, "Save").click();
    await page.locator('[data-folder="voice-memos"] .folder-status', { hasText: "1 pending" }).waitFor();
    const saved = JSON.parse(requests(traffic, "POST", "/config").at(-1).body);
    assert.deepEqual(saved.watch_folders.map((f) => [f.id, f.name, f.path]), [["voice-memos", "Voice Memos", dir]]);
    await screenshots(page, "transcribe-watched");

    // Editing and cancelling puts the folder back as it was.
    const memos = page.locator('[data-folder="voice-memos"]');
    await button(memos, "Edit").click();
    await memos.getByLabel("Name", { exact: true }).fill("Renamed");
    await button(memos, "Cancel").click();
    await memos.getByText("Voice Memos", { exact: true }).waitFor();

    await button(memos, "Rerun").click();
    const dialog = page.getByRole("dialog", { name: "Re-transcribe Voice Memos" });
    await dialog.waitFor();
    await screenshots(page, "rerun-dialog");
    await button(dialog, "Run Again").click();
    await dialog.getByText("Done", { exact: true }).waitFor();
    const replay = requests(traffic, "POST", "/watch-folders/voice-memos/replay");
    assert.equal(JSON.parse(replay[0].body).action, "retranscribe");
    await button(dialog, "Close").click();

    await button(memos, "Remove").click();
    await memos.waitFor({ state: "detached" });
    await page.keyboard.press("Control+s");
    await page.locator(".footer-status .status.saved").waitFor();
    assert.deepEqual(JSON.parse(requests(traffic, "POST", "/config").at(-1).body).watch_folders, []);
    cleanRun(opened);
  });

  it("filters, pages and follows new entries", async (t) => {
    const opened = await openSection(t, "history");
    const { page, harness, traffic } = opened;
    const listCalls = () => traffic.filter((r) => r.method === "GET" && new URL(r.url).pathname === "/history");
    await rows(page).first().waitFor();
    const total = Number((await page.locator(".pager .muted").textContent()).split(" ")[0]);
    assert.ok(total >= 40, `seeded ${total}`);
    for (const size of ["10", "50", "100", "25"]) {
      await page.getByLabel("Page size").selectOption(size);
      await page.waitForFunction((n) => document.querySelectorAll(".history-table tbody tr").length === n, Math.min(Number(size), total));
    }
    await screenshots(page, "history-list");

    const before = listCalls().length;
    // One input event per letter, all in one task of the page: typed key by key, a loaded machine
    // could leave more than the page's 300 ms between two keys, and the page would rightly search
    // for the part typed so far. It must still ask once, for the whole word.
    await page.getByLabel("Search history").evaluate((field, word) => {
      for (let i = 1; i <= word.length; i++) {
        field.value = word.slice(0, i);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }
    }, "budget");
    await page.locator(".filtered").or(page.getByText("Filtered view")).first().waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".history-table tbody tr").length === 2);
    assert.equal(listCalls().length, before + 1, "one list request for the whole word");
    assert.equal(new URL(listCalls().at(-1).url).searchParams.get("q"), "budget");
    await button(page, "Clear filters").click();

    await page.getByLabel("Mode", { exact: true }).selectOption("Notes");
    await page.waitForFunction(() => [...document.querySelectorAll(".history-table tbody tr td:nth-child(3)")].every((td) => td.textContent === "Notes"));
    await page.getByLabel("Source").selectOption("transcribe");
    await page.waitForFunction(() => [...document.querySelectorAll(".history-table tbody tr td:nth-child(4)")].every((td) => td.textContent === "Transcribe"));
    await button(page, "Clear filters").click();
    await page.getByLabel("Date").selectOption("custom");
    await page.getByLabel("Start date").fill("2026-02-03");
    await page.getByText("Choose both start and end dates.").waitFor();
    await page.getByLabel("End date").fill("2026-02-01");
    await page.getByText("Start date must be on or before end date.").waitFor();
    await page.getByLabel("End date").fill("2026-02-04");
    // The seed puts two dictations on each of those days.
    await page.waitForFunction(() => document.querySelectorAll(".history-table tbody tr").length === 4);
    await button(page, "Clear filters").click();
    await page.waitForFunction((n) => document.querySelectorAll(".history-table tbody tr").length === n, 25);

    await harness.command("add-entry A brand new dictation");
    await page.getByText(/New history entries are available/).waitFor({ timeout: 10000 });
    await button(page, "Reload history").click();
    await rows(page).first().locator(".entry-text", { hasText: "A brand new dictation" }).waitFor();
    cleanRun(opened);
  });

  it("assigns and deletes in bulk, exports through the dialog, saves the limit and clears", async (t) => {
    const opened = await openSection(t, "history");
    const { page, harness, traffic } = opened;
    await rows(page).first().waitFor();
    const ids = await rows(page).evaluateAll((trs) => trs.slice(0, 4).map((tr) => Number(tr.getAttribute("data-entry"))));
    // The bulk bar appears above the table with the first selection and moves the rows, so a
    // click by position can land on the wrong row: click the element itself.
    const pick = async (id) => {
      const box = page.getByLabel(`Select entry ${id}`, { exact: true });
      await box.evaluate((el) => el.click());
      await page.waitForFunction((label) => document.querySelector(`[aria-label="${label}"]`)?.checked, `Select entry ${id}`);
    };
    // The newest two are in the inbox, so already tagged; the next two are not.
    assert.equal(await page.locator(`[data-entry="${ids[3]}"] .chip`, { hasText: "Tagged" }).count(), 0);
    await pick(ids[2]);
    await pick(ids[3]);
    await page.getByLabel("Assign to collection").selectOption({ label: "Journal" });
    await page.locator(`[data-entry="${ids[3]}"] .chip`, { hasText: "Tagged" }).waitFor();
    await page.locator(".bulk").waitFor({ state: "detached" });

    const countBefore = Number((await page.locator(".pager .muted").textContent()).split(" ")[0]);
    await pick(ids[0]);
    await pick(ids[1]);
    await page.locator(".bulk").getByRole("button", { name: "Delete" }).click();
    await page.getByRole("dialog").getByText("Delete Selected Transcripts?").waitFor();
    await button(page.getByRole("dialog"), "Delete").click();
    await page.locator(".pager .muted", { hasText: `${countBefore - 2} entries` }).waitFor({ timeout: 5000 }).catch(async (e) => {
      throw new Error(`${e.message}; pager: ${await page.locator(".pager .muted").textContent()}; alert: ${await page.locator('[role="alert"]').allTextContents()}; deletes: ${traffic.filter((r) => r.method === "DELETE").map((r) => `${r.url} ${r.status}`)}; ids ${ids}`);
    });
    assert.deepEqual(traffic.filter((r) => r.method === "DELETE").map((r) => new URL(r.url).pathname).sort(), [`/history/${ids[0]}`, `/history/${ids[1]}`].sort());

    const out = join(harness.ready.home, "exports");
    mkdirSync(out, { recursive: true });
    const exported = () => page.waitForResponse((r) => new URL(r.url()).pathname === "/history/export/save");
    for (const [name, file] of [["Export human CSV", "h.csv"], ["Export human JSON", "h.json"], ["Export full JSON", "f.json"]]) {
      await harness.command(`dialog path ${join(out, file)}`);
      const answered = exported();
      await button(page, name).click();
      assert.equal((await answered).status(), 200);
      assert.ok(existsSync(join(out, file)), `${file} written`);
    }
    const csv = readFileSync(join(out, "h.csv"), "utf8");
    assert.match(csv, /Meeting transcript about the roadmap/);
    assert.doesNotMatch(csv, /Quick idea for later/, "the deleted entries are gone");
    assert.match(readFileSync(join(out, "f.json"), "utf8"), /"ReplacementSnapshotHash"/);
    await harness.command("dialog cancel");
    const canceled = exported();
    await button(page, "Export human CSV").click();
    assert.equal((await canceled).status(), 200);
    assert.equal(await page.locator('[data-view="history"] [role="alert"]').count(), 0);
    const { dialogs } = await harness.command("calls");
    assert.equal(dialogs.length, 4);

    await page.getByLabel("History limit").fill("2000");
    await page.getByRole("checkbox", { name: "Unlimited" }).check();
    await page.getByRole("checkbox", { name: "Unlimited" }).uncheck();
    assert.equal(await page.getByLabel("History limit").inputValue(), "2000");
    await page.keyboard.press("Control+s");
    await page.locator(".footer-status .status.saved").waitFor();
    assert.equal(JSON.parse(requests(traffic, "POST", "/config").at(-1).body).max_history_entries, 2000);

    await button(page, "Clear History").click();
    await button(page.getByRole("dialog"), "Clear").click();
    await page.locator(".pager .muted", { hasText: /^0 entries$/ }).waitFor();
    assert.equal(requests(traffic, "DELETE", "/history").length, 1);
    cleanRun(opened);
  });

  it("shows an entry's details, tabs and collections; reprocesses, compares and deletes", async (t) => {
    const opened = await openSection(t, "history");
    const { page } = opened;
    await page.getByLabel("Search history").fill("Quick idea");
    await page.waitForFunction(() => document.querySelectorAll(".history-table tbody tr").length === 1);
    await button(rows(page).first(), "View").click();
    const dialog = page.getByRole("dialog");
    await dialog.locator(".stage-view, .stage").first().waitFor();
    await screenshots(page, "history-details");
    await dialog.getByRole("tab", { name: "Related History" }).click();
    await dialog.getByRole("tab", { name: "Collections" }).click();
    const chips = dialog.getByTestId("entry-collections");
    await chips.locator('[data-collection="inbox"]').waitFor();
    await button(dialog, "Add to Journal").click();
    await chips.locator('[data-collection="journal"], [data-collection]', { hasText: "Journal" }).first().waitFor();
    assert.equal(await chips.locator('[data-collection="inbox"]').count(), 0);
    await button(dialog, "Close").click();

    // Related history: the other "budget review" dictation, with the chips of its boosts.
    await page.getByLabel("Search history").fill("budget");
    await page.waitForFunction(() => document.querySelectorAll(".history-table tbody tr").length === 2);
    const relatedAnswer = page.waitForResponse((r) => /\/history\/\d+\/related/.test(new URL(r.url()).pathname));
    await button(rows(page).filter({ hasText: "Ask Anna about the budget review" }), "View").click();
    const related = (await (await relatedAnswer).json()).items ?? [];
    await dialog.getByRole("tab", { name: "Related History" }).click();
    const first = related.find((r) => r.entry?.raw_text === "Draft agenda for the budget review");
    assert.ok(first, `related: ${JSON.stringify(related).slice(0, 300)}`);
    const item = dialog.locator(".related li", { hasText: first.entry.raw_text });
    await item.waitFor();
    const boosts = [
      ["same_mode_boost", "Same mode"],
      ["same_source_boost", "Same source"],
      ["recent_item_boost", "Recent"],
      ["shared_collection_boost", "Shared collection"],
    ];
    const chipsWanted = boosts.filter(([k]) => first[k] > 0).map(([, l]) => l);
    assert.ok(chipsWanted.includes("Same mode"), "the seed gives both the same mode");
    assert.deepEqual(await item.locator(".chip").allTextContents(), chipsWanted);
    assert.equal(await item.locator(".muted").textContent(), first.reason || `Related Words: ${(first.match_terms ?? []).slice(0, 4).join(", ")}`);
    await button(dialog, "Close").click();

    // The reprocessed seed entry: compare with its parent and open it.
    await page.getByLabel("Search history").fill("Gmail");
    await page.waitForFunction(() => document.querySelectorAll(".history-table tbody tr").length === 2);
    const child = rows(page).filter({ has: page.locator(".chip", { hasText: "Reprocessed" }) });
    const childId = Number(await child.getAttribute("data-entry"));
    await child.getByLabel(`More actions for entry ${childId}`).click();
    await page.getByRole("menuitem", { name: "Compare" }).click();
    await dialog.locator(".compare-side h3", { hasText: "Parent Entry" }).waitFor();
    await screenshots(page, "history-compare");
    await button(dialog, "Back to details").click();
    await button(dialog, "View parent").click();
    await dialog.locator("h2", { hasText: `Entry #${childId - 1}` }).waitFor();

    await button(dialog, "Run with another mode").click();
    await button(dialog, "Run").click();
    await dialog.getByText(`Created a new history entry from #${childId - 1}.`).waitFor();
    const reprocessedId = Number((await dialog.locator("h2").first().textContent()).replace("Entry #", ""));
    await button(dialog, "Delete").click();
    await button(page.getByRole("dialog", { name: "Delete Transcript?" }), "Delete").click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(requests(opened.traffic, "DELETE", `/history/${reprocessedId}`).length, 1);
    cleanRun(opened);
  });

  it("creates, edits, makes private and deletes a collection; summary, profile, exports, review and rules", async (t) => {
    const opened = await openSection(t, "collections");
    const { page, harness, traffic } = opened;
    await page.locator('.nav-item.active[data-collection="inbox"]').waitFor();

    assert.equal(await button(page, "Review with AI").isDisabled(), true);
    await page.getByText("Configure an LLM cleanup engine to enable AI review.").waitFor();
    await button(page, "Review locally").click();
    const items = page.locator(".review-item");
    await items.first().waitFor();
    const reviewed = await items.count();
    await screenshots(page, "inbox-review");
    await button(items.first(), "Skip").click();
    await page.waitForFunction((n) => document.querySelectorAll(".review-item").length === n, reviewed - 1);

    // With an engine chosen, AI review runs, and the service's `ai` error is shown.
    await page.locator('.sidebar [data-section="llm"]').click();
    await page.getByRole("radio", { name: "Ollama" }).click();
    await page.locator('.sidebar [data-section="collections"]').click();
    await button(page, "Review with AI").click();
    await page.locator(".inbox-review .field-error", { hasText: "No LLM provider is configured." }).waitFor();
    assert.equal(JSON.parse(requests(traffic, "POST", "/collections/inbox/review").at(-1).body).include_ai, true);

    await page.getByLabel("New collection name").fill("Projects");
    await button(page, "New collection").click();
    await page.locator(".nav-item.active", { hasText: "Projects" }).waitFor();
    await button(page, "Edit").click();
    await page.getByLabel("Collection description").fill("Work in progress");
    await page.getByRole("checkbox", { name: /Private/ }).check();
    await button(page.locator(".collection-main"), "Save").click();
    await page.locator(".collection-main .chip", { hasText: "Private" }).waitFor();
    const patch = traffic.filter((r) => r.method === "PATCH" && new URL(r.url).pathname.startsWith("/collections/")).at(-1);
    assert.deepEqual(JSON.parse(patch.body).is_private, true);

    // Rules of every type, each read back into the editor and switched off.
    const cases = [
      ["keyword_match", async (ed) => ed.getByLabel("Keywords").fill("budget, agenda"), "All keywords"],
      ["regex_match", async (ed) => ed.getByLabel("Pattern").fill("  ^Call  "), null],
      ["source_match", async (ed) => ed.getByRole("checkbox", { name: "Voice" }).check(), null],
      ["mode_match", async (ed) => ed.getByRole("checkbox", { name: "Notes" }).check(), null],
    ];
    for (const [type, fill, match] of cases) {
      await button(page, "Add rule").click();
      const ed = page.locator(".rule-editor");
      await ed.getByLabel("Rule type").selectOption(type);
      await fill(ed);
      if (match) await ed.getByLabel("Match").selectOption({ label: match });
      if (type === "regex_match") await screenshots(page, "rule-editor");
      await button(ed, "Save rule").click();
      await ed.waitFor({ state: "detached" });
    }
    const ruleRows = page.locator(".rules li");
    await page.waitForFunction(() => document.querySelectorAll(".rules li").length === 4);
    const lines = (await ruleRows.allTextContents()).map((s) => s.replace(/EditDelete$/, "").trim());
    assert.deepEqual(lines.sort(), ["All keywords: budget, agenda", "Mode is Notes", "Regex: ^Call (case insensitive)", "Source is Voice"].sort());
    for (let i = 0; i < 4; i++) {
      const row = ruleRows.nth(i);
      await button(row, "Edit").click();
      const ed = page.locator(".rule-editor");
      const type = await ed.getByLabel("Rule type").inputValue();
      if (type === "keyword_match") assert.equal(await ed.getByLabel("Keywords").inputValue(), "budget, agenda");
      if (type === "regex_match") assert.equal(await ed.getByLabel("Pattern").inputValue(), "^Call");
      if (type === "source_match") assert.equal(await ed.getByRole("checkbox", { name: "Voice" }).isChecked(), true);
      if (type === "mode_match") assert.equal(await ed.getByRole("checkbox", { name: "Notes" }).isChecked(), true);
      await button(ed, "Cancel").click();
      // The box follows the rule as the service stores it, so it turns off once the change is back.
      await row.getByRole("checkbox").click();
      await page.waitForFunction((n) => !document.querySelectorAll(".rules li input")[n].checked, i);
    }

    await button(page, "Generate summary").click();
    await page.locator(".collection-summary").filter({ hasNotText: "No summary yet." }).waitFor();
    const profiles = () => traffic.filter((r) => new URL(r.url).pathname.endsWith("/semantic-profile")).length;
    const profilesBefore = profiles();
    const rebuilt = page.waitForResponse((r) => new URL(r.url()).pathname === "/semantic/rebuild");
    await button(page, "Rebuild").click();
    assert.equal((await rebuilt).status(), 200);
    assert.equal(new URL((await rebuilt).url()).search, "", "rebuilt without a limit");
    await page.waitForFunction((n) => performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/semantic-profile")).length > n, profilesBefore);

    const out = join(harness.ready.home, "collections-export");
    mkdirSync(out, { recursive: true });
    for (const [name, file] of [["Export this collection", "one.json"], ["Export all collections", "all.json"]]) {
      await harness.command(`dialog path ${join(out, file)}`);
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === "/collections/export/save");
      await button(page, name).click();
      assert.equal((await answered).status(), 200);
    }
    assert.match(readFileSync(join(out, "one.json"), "utf8"), /Projects/);
    assert.match(readFileSync(join(out, "all.json"), "utf8"), /Journal/);
    await screenshots(page, "collections-selected");

    await button(page.locator(".collection-main > .row").first(), "Delete").click();
    await page.locator(".nav-item", { hasText: "Projects" }).waitFor({ state: "detached" });
    cleanRun(opened);
  });
});

describe("History with a store that failed to open", () => {
  const broken = settingsSession({ args: ["--history-issue"], browserOf: session });

  it("shows the recovery gate, and copies the report path", async (t) => {
    const opened = await broken.open(t, { section: "history" });
    const { page, context, harness } = opened;
    await page.getByRole("heading", { name: "History needs recovery" }).waitFor();
    await page.getByText("The history database is damaged.").waitFor();
    assert.equal(await rows(page).count(), 0);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: harness.url });
    await button(page, "Copy report path").click();
    await page.waitForFunction((want) => navigator.clipboard.readText().then((t) => t === want), join(harness.ready.home, "history-issue.json"));
    await screenshots(page, "history-recovery");
    cleanRun(opened);
  });
});
