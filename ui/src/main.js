// Start-up: links, navigation, the update button, then the first screen.

import { invoke } from './bridge.js';
import { linksWithDefaults, showsUpdateButton, updateFailureMessage } from './logic.js';
import { createWizard } from './wizard.js';

async function loadLinks() {
  try {
    return linksWithDefaults(await invoke('links', {}));
  } catch {
    return linksWithDefaults(null);
  }
}

async function checkForUpdates() {
  try {
    const { check } = await import('./updater.js');
    await check();
  } catch (error) {
    window.alert(updateFailureMessage(error));
  }
}

async function start() {
  const wizard = createWizard(document);
  wizard.setLinks(await loadLinks());
  wizard.attachNavigation();

  const updates = document.getElementById('btn-updates');
  if (showsUpdateButton(navigator.userAgent)) {
    updates.hidden = false;
    updates.addEventListener('click', checkForUpdates);
  } else {
    updates.hidden = true;
  }

  wizard.render();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
