/*
 * Fills the application configuration from fixed values and build settings, then joins it with the
 * table of embedded assets into the context the shell is created from.
 */
#include "lib/app_config.h"

#include "build_settings.h"

namespace corvane {

AppConfig app_config() {
  AppConfig config;
  config.product_name = "Corvane";
  config.version = CORVANE_VERSION;
  config.identifier = CORVANE_APP_ID;
  config.window = WindowConfig{
      .label = "main",
      .title = "Corvane",
      .entry_page = "/index.html",
      .width = 820,
      .height = 720,
      .centered = true,
      .resizable = true,
      .devtools = false,
  };
  return config;
}

Expected<AppContext> build_app_context() {
  Expected<AssetTable> assets = AssetTable::from_embedded(embedded_assets());
  // Without a usable table no context is made; the caller gets the table's own error.
  if (!assets)
    return std::move(assets).error();
  return AppContext{app_config(), std::move(*assets)};
}

}  // namespace corvane
