import { render } from "preact";
import { OnboardingApp } from "./app";
import "./styles.css";

// The launch link's code is spent: leave only "/" in the address bar.
history.replaceState(null, "", "/");
render(<OnboardingApp />, document.getElementById("app")!);
