// Loaded only when the user asks for an update check.
import { checkForUpdates } from './bridge.js';

/** Asks the host's update service for a user-initiated check; rejects with its error text. */
export function check() {
  return checkForUpdates();
}
