import { render } from "preact";

function Onboarding() {
  return <div class="onboarding">Talvor Setup</div>;
}

render(<Onboarding />, document.getElementById("app")!);
