// What closing the window asks while an install runs: quitting then would cancel it, and the
// user may have closed the window by mistake. Every backend shows the same texts.
#pragma once

namespace corvane {

inline constexpr const char* kStopInstallQuestion = "An install is running. Stop it and quit?";
// The default answer, and what Escape or closing the question gives.
inline constexpr const char* kKeepInstallingAnswer = "Keep installing";
inline constexpr const char* kStopAndQuitAnswer = "Stop and quit";

}  // namespace corvane
