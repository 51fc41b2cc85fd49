// Loaded only when the wizard is finished and closes its window.
import { closeWindow } from './bridge.js';

/** Closes the wizard's window, which ends the application. */
export function closeCurrentWindow() {
  return closeWindow();
}
