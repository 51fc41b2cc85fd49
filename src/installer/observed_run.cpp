#include "installer/observed_run.h"

#include "environment/tool_env.h"

namespace corvane {

RunOptions install_run_options(const InstallContext& context, std::string_view stage) {
  RunOptions options;
  options.cancel = context.env.cancel();
  options.observer = context.observer;
  options.stage = stage;
  return options;
}

RunOptions install_probe_options(const InstallContext& context, std::string_view stage) {
  RunOptions options = probe_options(context.env);
  options.observer = context.observer;
  options.stage = stage;
  return options;
}

}  // namespace corvane
