// The onboarding page's dialog: fades in over 150 ms and out over 100 ms, closes on Escape
// (caught before the page sees it) and, unless told otherwise, on a click on the backdrop.

import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

export interface OnboardingModalProps {
  open: boolean;
  title: string;
  description?: string;
  size?: "sm" | "md" | "lg";
  closeOnBackdrop?: boolean;
  onClose: () => void;
  footer?: ComponentChildren;
  children?: ComponentChildren;
}

export const fadeInMs = 150;
export const fadeOutMs = 100;

export function OnboardingModal(props: OnboardingModalProps) {
  const { open, size = "md", closeOnBackdrop = true } = props;
  const [mounted, setMounted] = useState(open);
  const [visible, setVisible] = useState(false);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;

  useEffect(() => {
    if (open) {
      setMounted(true);
      const frame = requestAnimationFrame(() => setVisible(true));
      return () => cancelAnimationFrame(frame);
    }
    setVisible(false);
    const timer = setTimeout(() => setMounted(false), fadeOutMs);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onClose.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  if (!mounted) return null;
  return (
    <div
      class={`modal-backdrop${visible && open ? " shown" : ""}`}
      style={{ transitionDuration: `${open ? fadeInMs : fadeOutMs}ms` }}
      onClick={(e) => {
        if (e.target === e.currentTarget && closeOnBackdrop) onClose.current();
      }}
    >
      <div class={`modal modal-${size}`} role="dialog" aria-modal="true" aria-label={props.title}>
        <div class="modal-header">
          <h2>{props.title}</h2>
          <button type="button" class="modal-close" onClick={() => onClose.current()}>
            Close
          </button>
        </div>
        {props.description && <p class="modal-description">{props.description}</p>}
        <div class="modal-body">{props.children}</div>
        {props.footer && <div class="modal-footer">{props.footer}</div>}
      </div>
    </div>
  );
}
