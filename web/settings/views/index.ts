// The configuration views by section key.
import "./views.css";
import type { FunctionComponent } from "preact";
import { AboutView } from "./about";
import { AdvancedView } from "./advanced";
import type { ViewProps } from "./controls";
import { GeneralView } from "./general";
import { HomeView } from "./home";
import { HotkeysView } from "./hotkeys";
import { LLMView } from "./llm";
import { ModesView } from "./modes";
import { RulesView } from "./rules";

export const configViews: Record<string, FunctionComponent<ViewProps>> = {
  home: HomeView,
  general: GeneralView,
  rules: RulesView,
  modes: ModesView,
  hotkeys: HotkeysView,
  llm: LLMView,
  integrations: AdvancedView,
  about: AboutView,
};
