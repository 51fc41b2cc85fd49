// A failure as a value: what kind of thing went wrong, the errno, exit status or signal behind it
// where there is one, and the detail a user needs. It is turned into words once, where a command
// answers, and never read back.
#pragma once

#include <string>
#include <utility>

namespace corvane {

enum class FailureKind {
  kSpawn,      // the program could not be started (`code`: errno)
  kWait,       // waiting for it failed (`code`: errno)
  kExit,       // it exited non-zero (`code`: the exit status)
  kSignal,     // a signal ended it (`code`: the signal number)
  kTimeLimit,  // it ran past its time limit and was ended
  kCancelled,  // the user stopped it
  kNetwork,    // the network failed it (`cause` says how)
  kSource,     // a local source is not one the step can use
  kFile,       // a file could not be read or written (`code`: errno)
  kInvalid,    // data that does not read as what it must be
  kTool,       // a tool said it failed, in its own words (`detail`)
};

struct Failure {
  FailureKind kind = FailureKind::kTool;
  int code = 0;        // errno, exit status or signal number, by `kind`
  std::string detail;  // the program, the path or the tool's first error line
  std::string cause;   // a stable identifier for callers ("offline", "http-404"); may be empty

  static Failure of(FailureKind kind, std::string detail = {}, int code = 0) {
    return Failure{kind, code, std::move(detail), {}};
  }
  Failure&& because(std::string stable_cause) && {
    cause = std::move(stable_cause);
    return std::move(*this);
  }
  bool is(FailureKind k) const { return kind == k; }
};

}  // namespace corvane
