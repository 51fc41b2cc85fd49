// Start-up: the first screen draws at once; nothing on it waits for the host.

import { checkForUpdates as askHostForUpdates, invoke } from './bridge.js';
import { linksWithDefaults, showsUpdateButton, updateFailureMessage } from './logic.js';
import { createWizard } from './wizard.js';

// The host's update service runs a user-initiated check; it rejects with its error text.
async function checkForUpdates() {
  try {
    await askHostForUpdates();
  } catch (error) {
    window.alert(updateFailureMessage(error));
  }
}

/**
 * Builds the wizard in `doc` and renders Welcome with the built-in links. The host's links
 * replace them when its `links` call answers; Welcome never shows them, so it does not wait.
 * Answers the wizard and a promise that settles once the host's links are applied or refused.
 */
export function startWizard(doc, { host = invoke, userAgent = '' } = {}) {
  const wizard = createWizard(doc);
  wizard.setLinks(linksWithDefaults(null));
  wizard.attachNavigation();

  const updates = doc.getElementById('btn-updates');
  if (showsUpdateButton(userAgent)) {
    updates.hidden = false;
    updates.addEventListener('click', checkForUpdates);
  }

  wizard.render();

  const linksApplied = Promise.resolve()
    .then(() => host('links', {}))
    .then(
      (answer) => wizard.setLinks(linksWithDefaults(answer)),
      () => {},
    );
  return { wizard, linksApplied };
}

if (typeof document !== 'undefined') {
  const start = () => startWizard(document, { userAgent: navigator.userAgent });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
}
