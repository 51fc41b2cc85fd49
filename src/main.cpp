/*
 * Hands the arguments to run_app, which ends the process itself and never returns.
 */
#include "lib/app.h"

int main(int argc, char** argv) {
  corvane::run_app(argc, argv);
}
