#include <signal.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // As in the host: a write to a pipe whose reader has gone reports an error.
  signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
