import { render } from "preact";
import { OnboardingApp } from "./app";
import "./styles.css";

render(<OnboardingApp />, document.getElementById("app")!);
