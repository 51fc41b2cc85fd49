// Checks an install's progress events by what a reader of the progress sees: the stages it went
// through, in order, the lines that matter, in order, and the last event. Percentages and the
// lines in between are left to the tests of the progress itself, so a new line elsewhere in the
// pipeline does not break every test of it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_sink.h"

namespace corvane::testing {

// One event the install must send: a line of a stage, or with no line any event of the stage.
struct Step {
  std::string stage;
  std::string line = {};
};

// True when `events` pass through exactly the stages of `steps` in their order (a stage's
// events in a row count once), every step's line is among them in the order of `steps`, and the
// last event is the last step's and the only one that says the install is done.
inline ::testing::AssertionResult went_through(const std::vector<ProgressEvent>& events,
                                               const std::vector<Step>& steps) {
  auto all_events = [&] {
    std::ostringstream out;
    for (const ProgressEvent& event : events)
      out << "\n  " << event;
    return out.str();
  };
  if (events.empty() || steps.empty())
    return ::testing::AssertionFailure() << "no events, or no steps to expect";

  std::vector<std::string> seen_stages, wanted_stages;
  for (const ProgressEvent& event : events) {
    if (seen_stages.empty() || seen_stages.back() != event.stage)
      seen_stages.push_back(event.stage);
  }
  for (const Step& step : steps) {
    if (wanted_stages.empty() || wanted_stages.back() != step.stage)
      wanted_stages.push_back(step.stage);
  }
  if (seen_stages != wanted_stages) {
    std::ostringstream wanted;
    for (const std::string& stage : wanted_stages)
      wanted << " [" << stage << "]";
    return ::testing::AssertionFailure()
           << "the stages differ from" << wanted.str() << "; the events:" << all_events();
  }

  size_t at = 0;
  for (const Step& step : steps) {
    while (at < events.size() &&
           !(events[at].stage == step.stage && (step.line.empty() || events[at].line == step.line)))
      ++at;
    if (at == events.size()) {
      return ::testing::AssertionFailure() << "no [" << step.stage << "] \"" << step.line
                                           << "\" in its place; the events:" << all_events();
    }
    ++at;
  }

  const ProgressEvent& last = events.back();
  if (last.stage != steps.back().stage ||
      (!steps.back().line.empty() && last.line != steps.back().line) || !last.done) {
    return ::testing::AssertionFailure()
           << "the install ended with " << last << ", not with the last step";
  }
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].done)
      return ::testing::AssertionFailure() << events[i] << " is done before the end";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::testing
