/*
 * Checks how one line of installer output turns into a progress percentage, how the number printed
 * in it is read, and how progress reaches an event sink. Tables of start value, line and result
 * drive next_percent through one parameterised test, and a plain restatement of the phrase rule
 * checks the same function on generated lines. The sink tests compare what was sent as JSON text,
 * so key order counts as well as values.
 */
#include "installer/progress.h"
#include "support/decimal_float.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_sink.h"
#include "support/text.h"
#include "test_support.h"

namespace corvane {
namespace {

struct PercentCase {
  int current;
  const char* line;
  int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PercentCase; without it a failing case would be shown as raw bytes.
void PrintTo(const PercentCase& c, std::ostream* os) {
  *os << "from " << c.current << " with line [" << c.line << "] to " << c.expected;
}

// "From55_creating_virtual_environment_To55": the case in words, the same in every build.
std::string percent_case_name(const ::testing::TestParamInfo<PercentCase>& info) {
  const PercentCase& c = info.param;
  return "From" + std::to_string(c.current) + "_" + testing::name_words(c.line) + "_To" +
         std::to_string(c.expected);
}

class NextPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(NextPercent, FollowsTheRule) {
  const PercentCase& c = GetParam();
  // The cast limits current to 0 to 255: a row with 200 passes through unchanged, but 256 would
  // wrap to 0.
  EXPECT_EQ(next_percent(c.line, static_cast<uint8_t>(c.current)), c.expected)
      << "current " << c.current << ", line [" << c.line << "]";
}

INSTANTIATE_TEST_SUITE_P(
    KnownLines, NextPercent,
    ::testing::Values(
        PercentCase{55, "creating virtual environment...", 55},
        PercentCase{55, "determining package name from '/tmp/x/src'...", 55},
        PercentCase{55, "installing corvane-cli from spec '/tmp/x/src'...", 72},
        PercentCase{72, "done! ✨", 73},
        PercentCase{73, "installed package corvane-cli 1.0.0, installed using Python 3.12.1", 90},
        PercentCase{60, "Collecting click", 61}, PercentCase{87, "Collecting click", 88},
        PercentCase{90, "Collecting click", 90},
        PercentCase{60, "Downloading click-8.1.7-py3-none-any.whl (97 kB)", 60},
        PercentCase{20, "Downloading archive 45.7%", 45},
        PercentCase{50, "Downloading archive 120%", 95}, PercentCase{30, "downloading -5%", 30},
        PercentCase{10, "  % Total    % Received % Xferd  Average Speed", 40},
        PercentCase{10, "######################          61.2%", 11},
        PercentCase{20, "Downloading (45.5%)", 40}),
    percent_case_name);

// The "  % " phrase needs two spaces before the sign and one after it, hence 12 for "12.5  %
// complete" but a mere step to 11 for "  50% " and "x  %". The ceiling of 95 is applied last, so
// even a start of 200 comes back as 95.
INSTANTIATE_TEST_SUITE_P(
    OrderAndCeilings, NextPercent,
    ::testing::Values(
        // The first matching phrase wins, whatever later phrases would give.
        PercentCase{55, "Installing: installed package corvane-cli", 72},
        PercentCase{10, "Resolving dependencies", 72},
        PercentCase{10, "determining package; creating virtual env", 42},
        PercentCase{10, "creating virtual env; done.", 55}, PercentCase{10, "Done.", 90},
        PercentCase{10, "downloading things", 40}, PercentCase{70, "downloading things", 70},
        PercentCase{10, "  50% ", 11}, PercentCase{10, "12.5  % complete", 12},
        // Letter case of the phrases never matters, also beside non-ASCII text.
        PercentCase{10, "CREATING VIRTUAL ENVIRONMENT", 55},
        PercentCase{10, "Étape DOWNLOADING 33%", 33},
        // Phrases are found at either end, after a false start, and not when cut short.
        PercentCase{10, "ddownloading 20%", 20}, PercentCase{10, "all done.", 90},
        PercentCase{10, "resolvinresolving", 72}, PercentCase{10, "downloadin 20%", 11},
        PercentCase{10, "done", 11}, PercentCase{10, "x  %", 11},
        // Lower-casing is the full Unicode one: "İ" becomes "i" and a combining dot.
        PercentCase{10, "İNSTALLING x", 11},
        // Unrecognised lines creep up to 88 and stop there; output never goes past 95.
        PercentCase{88, "Collecting click", 88}, PercentCase{0, "x", 1},
        PercentCase{94, "Downloading 99.9%", 95}, PercentCase{95, "Done.", 95},
        PercentCase{200, "Collecting click", 95}),
    percent_case_name);

// Starting from 0 exposes the number that was read, since the current value holds nothing up. Text
// that is no decimal number gives 40, as 0x1A does, while 1e40 and INF end at the ceiling of 95.
// NaN and -inf start from 30 to show that they leave the value alone instead of giving 40.
INSTANTIATE_TEST_SUITE_P(
    PrintedNumbers, NextPercent,
    ::testing::Values(
        PercentCase{0, "downloading 1e1%", 10}, PercentCase{0, "downloading +7.9%", 7},
        PercentCase{0, "downloading 5.%", 5}, PercentCase{0, "downloading .5%", 0},
        PercentCase{0, "downloading 2.5E+1%", 25}, PercentCase{0, "downloading 250e-1 %", 25},
        PercentCase{0, "downloading INF%", 95}, PercentCase{0, "downloading +Infinity%", 95},
        PercentCase{30, "downloading -inf%", 30}, PercentCase{30, "downloading NaN%", 30},
        PercentCase{0, "downloading -0%", 0}, PercentCase{0, "downloading 1e40%", 95},
        PercentCase{0, "downloading 0x1A%", 40}, PercentCase{0, "downloading 1e%", 40},
        PercentCase{0, "downloading 12,5%", 40}, PercentCase{0, "downloading 1_0%", 40},
        PercentCase{0, "downloading infinit%", 40}, PercentCase{0, "downloading %", 40},
        PercentCase{0, "downloading", 40}, PercentCase{0, "downloading 12% of 30%", 30},
        PercentCase{0, "   Downloading   12.9%   ", 12}),
    percent_case_name);

// The phrase rule read plainly: lower-case the line, then test each phrase in order.
int reference_percent(const std::string& line, int current) {
  const std::string lower = to_lower(line);
  const auto has = [&](const char* phrase) { return lower.find(phrase) != std::string::npos; };
  int candidate;
  // The last two phrases contain a percent sign themselves, so 40 can come only from a
  // "downloading" line.
  if (has("downloading") || has("% total") || has("  % "))
    // The printed percentage: 40 when there is no percent sign; number reading has its own table.
    candidate = line.find('%') == std::string::npos ? 40 : -1;
  else if (has("determining package"))
    candidate = 42;
  else if (has("creating virtual"))
    candidate = 55;
  else if (has("installing") || has("resolving"))
    candidate = 72;
  else if (has("installed package") || has("done."))
    candidate = 90;
  else
    candidate = std::min(current + 1, 88);
  // -1 means that the answer depends on a printed number. It has to leave before the max, which
  // would turn it into current and make it look like a real result.
  return candidate < 0 ? -1 : std::min(std::max(current, candidate), 95);
}

TEST(NextPercentPhrases, AgreeWithAPlainSearchOnMixedLines) {
  // Pieces that make phrases, near-phrases and overlaps when strung together in any order.
  const std::vector<std::string> pieces = {
      "Down",      "loading", "DOWNLOADING", "do",       "ne.",     "Done",        ".",
      "%",         " ",       "  ",          "TOTAL",    "total",   "determining", " Package",
      "package",   "creat",   "ing",         " virtual", "Install", "ed",          "resolv",
      "RESOLVING", "x",       "é",           "İ",        "in",      "de",          "re"};
  // The fixed seed and the generator's standardised sequence, reduced with % and not with a
  // library distribution, give the same lines on every run, so a failure can be repeated.
  std::mt19937 random(20261214);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    for (int k = 1 + static_cast<int>(random() % 8); k > 0; --k)
      line += pieces[random() % pieces.size()];
    // From 30 each outcome is a different number: 31 for an unrecognised line, then 40, 42, 55, 72
    // and 90, so a wrong branch cannot hide behind the current value.
    const int expected = reference_percent(line, 30);
    if (expected < 0)
      continue;
    ASSERT_EQ(next_percent(line, 30), expected) << "[" << line << "]";
  }
}

TEST(ParseDecimalFloat, ReadsOnlyPlainDecimalsInfinityAndNan) {
  EXPECT_EQ(parse_decimal_float("45.7"), 45.7f);
  EXPECT_EQ(parse_decimal_float("-3"), -3.0f);
  EXPECT_EQ(parse_decimal_float("7."), 7.0f);
  EXPECT_EQ(parse_decimal_float(".25"), 0.25f);
  EXPECT_EQ(parse_decimal_float("1E2"), 100.0f);
  // Values outside the float range are accepted, not refused: 1e-50 becomes 0, and 1e39, above the
  // largest float of about 3.4e38, becomes infinity.
  EXPECT_EQ(parse_decimal_float("1e-50"), 0.0f);
  EXPECT_EQ(parse_decimal_float("1e39"), INFINITY);
  EXPECT_EQ(parse_decimal_float("-iNfInItY"), -INFINITY);
  ASSERT_TRUE(parse_decimal_float("+nAn"));
  EXPECT_TRUE(std::isnan(*parse_decimal_float("+nAn")));
  // Rounded as a 32-bit float: the nearest float to this text is 100 itself.
  EXPECT_EQ(parse_decimal_float("99.999999"), 100.0f);

  // The whole text has to be a number, so an outer space, a second dot or a cut-off exponent
  // refuses it altogether instead of yielding the part before it.
  for (const char* bad :
       {"",   "+",    "-",     ".",       "e5",        "1e",   "1e+", "0x10", "0x1p3", " 5",
        "5 ", "1..2", "1.2.3", "infinit", "infinityy", "nana", "in",  "1,5",  "١٢",    "+-1"}) {
    EXPECT_FALSE(parse_decimal_float(bad)) << "[" << bad << "]";
  }
}

TEST(EmitProgress, SendsTheFourKeysInOrder) {
  testing::RecordingSink sink;
  emit_progress(sink, "Preparing", 3, "Checking Python 3.11+…", false);
  emit_progress(sink, "Installed", 100, "", true);
  EXPECT_EQ(sink.names(), (std::vector<std::string>{"install-progress", "install-progress"}));
  EXPECT_EQ(sink.payloads(),
            (std::vector<std::string>{
                R"({"stage":"Preparing","percent":3,"line":"Checking Python 3.11+…","done":false})",
                R"({"stage":"Installed","percent":100,"line":"","done":true})"}));
}

TEST(ProgressEvents, EachEventCarriesOnlyItsOwnLine) {
  testing::RecordingSink sink;
  ProgressEvents events("Installing CLI");
  // The longer line goes first, so text left over from it in the reused object would show up after
  // "b".
  events.emit(sink, 60, "a much longer first line of pip output");
  events.emit(sink, 61, "b");
  events.emit(sink, 61, "", true);
  EXPECT_EQ(
      sink.payloads(),
      (std::vector<std::string>{
          R"({"stage":"Installing CLI","percent":60,"line":"a much longer first line of pip output","done":false})",
          R"({"stage":"Installing CLI","percent":61,"line":"b","done":false})",
          R"({"stage":"Installing CLI","percent":61,"line":"","done":true})"}));
}

TEST(EmitProgress, ASinkThatFailsDoesNotStopTheCaller) {
  struct ThrowingSink : EventSink {
    void emit(const std::string&, const OrderedJson&) override {
      throw std::runtime_error("window closed");
    }
  } sink;
  // emit_progress has to catch what the sink throws, so a lost display cannot break off the work
  // that reports to it.
  EXPECT_NO_THROW(emit_progress(sink, "Preparing", 3, "x", false));
}

}  // namespace
}  // namespace corvane
