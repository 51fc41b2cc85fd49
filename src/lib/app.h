// The run operation: everything the process does from start to exit.
#pragma once

namespace corvane {

// Builds the application context, opens the window and runs until it closes; ends the process.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace corvane
