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

std::optional<AppContext> build_app_context(std::string* error) {
  auto assets = AssetTable::from_embedded(embedded_assets(), error);
  if (!assets)
    return std::nullopt;
  return AppContext{app_config(), std::move(*assets)};
}

}  // namespace corvane
