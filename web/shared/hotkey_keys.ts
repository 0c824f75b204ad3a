// Reading a keyboard event as a hotkey combination in the configuration's grammar:
// modifiers in the order option, shift, ctrl, cmd, then the key, joined with "+".

export type KeyReading =
  | { kind: "pending"; modifier: string } // a modifier alone, where single modifiers are not allowed
  | { kind: "modifier"; combo: string } // a modifier alone, where they are allowed
  | { kind: "complete"; combo: string }
  | { kind: "unsupported"; capsLock: boolean };

export interface KeyEventLike {
  code?: string;
  key?: string;
  altKey?: boolean;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

const modifierByKey: Record<string, string> = {
  Alt: "option",
  AltGraph: "option",
  Shift: "shift",
  Control: "ctrl",
  Meta: "cmd",
  OS: "cmd",
  Fn: "fn",
  Function: "fn",
};

const modifierByCode: Record<string, string> = {
  AltLeft: "option",
  AltRight: "option",
  ShiftLeft: "shift",
  ShiftRight: "shift",
  ControlLeft: "ctrl",
  ControlRight: "ctrl",
  MetaLeft: "cmd",
  MetaRight: "cmd",
  OSLeft: "cmd",
  OSRight: "cmd",
  Fn: "fn",
};

const namedByCode: Record<string, string> = {
  Space: "space",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Escape: "esc",
  Enter: "return",
  NumpadEnter: "return",
  Backspace: "delete",
  Delete: "forward_delete",
  Tab: "tab",
  ArrowLeft: "left",
  ArrowRight: "right",
  ArrowUp: "up",
  ArrowDown: "down",
  Home: "home",
  End: "end",
  PageUp: "page_up",
  PageDown: "page_down",
  Insert: "insert",
};

const namedByKey: Record<string, string> = {
  " ": "space",
  "`": "`",
  "-": "-",
  "=": "=",
  "[": "[",
  "]": "]",
  "\\": "\\",
  ";": ";",
  "'": "'",
  ",": ",",
  ".": ".",
  "/": "/",
  Escape: "esc",
  Esc: "esc",
  Enter: "return",
  Backspace: "delete",
  Delete: "forward_delete",
  Del: "forward_delete",
  Tab: "tab",
  ArrowLeft: "left",
  ArrowRight: "right",
  ArrowUp: "up",
  ArrowDown: "down",
  Left: "left",
  Right: "right",
  Up: "up",
  Down: "down",
  Home: "home",
  End: "end",
  PageUp: "page_up",
  PageDown: "page_down",
  Insert: "insert",
};

export function modifierName(e: KeyEventLike): string {
  return modifierByCode[e.code ?? ""] ?? modifierByKey[e.key ?? ""] ?? "";
}

function fKey(name: string): string {
  const m = /^F([1-9]|1[0-9]|20)$/.exec(name);
  return m ? `f${m[1]}` : "";
}

// The key's name: from the physical key first, then from the key value; "" when unsupported.
export function keyName(e: KeyEventLike): string {
  const code = e.code ?? "";
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  const fromCode = fKey(code) || namedByCode[code];
  if (fromCode) return fromCode;
  const key = e.key ?? "";
  if (/^[A-Za-z]$/.test(key)) return key.toLowerCase();
  if (/^[0-9]$/.test(key)) return key;
  return fKey(key) || namedByKey[key] || "";
}

export function readKeyEvent(e: KeyEventLike, allowSingleModifier: boolean): KeyReading {
  const modifier = modifierName(e);
  if (modifier) {
    return allowSingleModifier ? { kind: "modifier", combo: modifier } : { kind: "pending", modifier };
  }
  if (e.code === "CapsLock" || e.key === "CapsLock") return { kind: "unsupported", capsLock: true };
  const key = keyName(e);
  if (!key) return { kind: "unsupported", capsLock: false };
  const parts: string[] = [];
  if (e.altKey) parts.push("option");
  if (e.shiftKey) parts.push("shift");
  if (e.ctrlKey) parts.push("ctrl");
  if (e.metaKey) parts.push("cmd");
  parts.push(key);
  return { kind: "complete", combo: parts.join("+") };
}

// The combination a key event forms, or "" when it forms none.
export function comboOf(e: KeyEventLike, allowSingleModifier: boolean): string {
  const r = readKeyEvent(e, allowSingleModifier);
  return r.kind === "complete" || r.kind === "modifier" ? r.combo : "";
}

// Whether a released key ends a hold of `combo`: the released modifier is the whole combination,
// or the released key is its last part.
export function releaseMatches(e: KeyEventLike, combo: string): boolean {
  if (!combo) return false;
  const modifier = modifierName(e);
  if (modifier && modifier === combo) return true;
  const parts = combo.split("+");
  const last = parts[parts.length - 1];
  const key = modifier || keyName(e);
  return key !== "" && key === last;
}
