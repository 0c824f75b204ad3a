import { useEffect } from "preact/hooks";
import { Card, type ViewProps } from "./controls";

export function AboutView({ store }: ViewProps) {
  useEffect(() => {
    void store.loadAppInfo();
  }, []);
  const info = store.state.appInfo.value ?? {};
  const field = (key: string, fallback: string) => (typeof info[key] === "string" && info[key] ? info[key] : fallback);
  const website = typeof info.website_url === "string" ? info.website_url : "";
  const rows: [string, string][] = [
    ["Name", field("name", "Talvor")],
    ["Build Channel", field("build_channel", "local")],
    ["Version", field("version", "dev")],
    ["Bundle ID", field("bundle_id", "com.kelvane.talvor")],
  ];
  return (
    <div class="view" data-view="about">
      <Card title="Application">
        <dl class="facts">
          {rows.map(([k, v]) => (
            <div key={k} class="fact">
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
      </Card>
      <Card title="Links">
        {/* The page already sits in the user's browser: a new tab, cut off from this one. */}
        <a class="button" href={website || undefined} target="_blank" rel="noopener noreferrer">
          Go to Website
        </a>
      </Card>
    </div>
  );
}
