// Which package pip found nowhere among the local files, read from its output.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "installer/package_index.h"

namespace corvane {
namespace {

// One row of the table: `output` is the text handed to the parser and `missing` the package name
// it must answer, where an empty string means that no package is to be reported.
struct RequirementCase {
  std::string label;
  std::string output;
  std::string missing;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RequirementCase; failures then show the label instead of the fields.
void PrintTo(const RequirementCase& c, std::ostream* os) {
  *os << c.label;
}

// Holds the same "No matching distribution found for" sentence as a real failure, but naming pip,
// so taking the first match would wrongly answer "pip".
const std::string kRefresh =
    "upgrading shared libraries...\n"
    "ERROR: Could not find a version that satisfies the requirement pip (from versions: none)\n"
    "ERROR: No matching distribution found for pip\n"
    "Failed to upgrade shared libraries\n";

class MissingOfflineRequirement : public ::testing::TestWithParam<RequirementCase> {};

TEST_P(MissingOfflineRequirement, IsWhatFailedAfterPipxsOwnRefresh) {
  EXPECT_EQ(missing_offline_requirement(GetParam().output), GetParam().missing);
}

// The label becomes the end of the test's name, so labels must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Outputs, MissingOfflineRequirement,
    ::testing::Values(
        RequirementCase{"PipsOwn", "ERROR: No matching distribution found for corvane-helper\n",
                        "corvane-helper"},
        RequirementCase{"AfterTheRefresh",
                        kRefresh + "ERROR: No matching distribution found for corvane-helper\n",
                        "corvane-helper"},
        // The install went on after the refresh and failed on something else.
        RequirementCase{"OnlyTheRefresh",
                        kRefresh + "pip._vendor.tomli.TOMLDecodeError: Expected ']'\n", ""},
        RequirementCase{"Nothing", "ERROR: something else\n", ""}),
    [](const auto& tested) { return tested.param.label; });

}  // namespace
}  // namespace corvane
