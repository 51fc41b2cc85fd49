// The compiled application context the shell is started with: configuration and the embedded
// page. Nothing of it is read from disk.
#pragma once

#include <string>

#include "shell/assets.h"

namespace corvane {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string entry_page;  // path of the page from the asset root
  int width = 0;           // inner size, logical pixels
  int height = 0;
  bool centered = true;
  bool resizable = true;
  bool devtools = false;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
};

struct AppContext {
  AppConfig config;
  AssetTable assets;
};

}  // namespace corvane
