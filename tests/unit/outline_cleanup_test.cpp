/*
 * Checks the text clean-up applied to a drafted outline, from the small helpers up to the whole
 * JSON document. derive_product_name picks a name out of free text and derive_title turns a
 * requirement sentence into a short title. clean_stub_outline edits the outline in place, and its
 * results here match what those two helpers give. Many rows pin input that must come through
 * unchanged, so loosening a rule shows up as a failure.
 */
#include "commands/outline_cleanup.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The run must start with an ASCII capital at a word start, end in Desk or Hub at a word end, and
// have something before that suffix. So "3DeskHub" gives nothing although "DeskHub" sits inside
// it, and "Team-Hub" fails because the hyphen splits the run. A non-ASCII letter is accepted
// inside a run but not as its first letter.
TEST(DeriveProductName, FindsTheFirstCapitalisedDeskOrHubRun) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Build a local TeamHub for operators", "TeamHub"},
      {"An OrderDesk for the shop", "OrderDesk"},
      {"an orderDesk for the shop", std::nullopt},
      {"Just a Desk and a Hub", std::nullopt},
      {"TeamHubs and DeskTop", std::nullopt},
      {"first OrderDesk, then TeamHub", "OrderDesk"},
      {"Team-Hub Order_Desk", std::nullopt},
      {"(SalesHub)", "SalesHub"},
      {"Q3Hub", "Q3Hub"},
      {"3DeskHub", std::nullopt},
      {"\u00C9quipeHub", std::nullopt},
      {"Caf\u00E9Hub is here", "Caf\u00E9Hub"},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(derive_product_name(text), expected) << text;
}

// The opening phrase is dropped only in certain spellings: "The System Shall" and "the system
// shall" stay in the title. Trailing stop words are then dropped only while more than four words
// remain. "sync for the of and" has five, so "and" goes and "of" stays, while "export data to"
// keeps its last word. If nothing but punctuation or blanks is left, the title is "Requirement".
TEST(DeriveTitle, MakesAShortTitleFromTheShallSentence) {
  const std::pair<std::string, std::string> cases[] = {
      {"The system SHALL capture survey results from native mobile operators within the same "
       "session.",
       "Capture survey results from native mobile operators within the same session"},
      {"  The system shall export reports;  ", "Export reports"},
      {"THE SYSTEM SHALL export data to", "Export data to"},
      {"The system shall", "The system shall"},
      {"The system shall .", "Requirement"},
      {"The System Shall keep logs", "The System Shall keep logs"},
      {"the system shall log in", "The system shall log"},
      {".;.;", "Requirement"},
      {"", "Requirement"},
      {"   ", "Requirement"},
      {"The system SHALL sync records for the team in the", "Sync records for the team"},
      {"The system SHALL sync for the of and", "Sync for the of"},
      {"The system SHALL archive old sessions daily (for", "Archive old sessions daily"},
      {"The system SHALL keep a log of the \u2014 .", "Keep a log of the \u2014"},
      {"The system SHALL alert on-call staff of,:", "Alert on-call staff of"},
      {"The system SHALL \u00DFtore data", "SStore data"},
  };
  for (const auto& [shall, title] : cases)
    EXPECT_EQ(derive_title(shall), title) << shall;
}

TEST(DeriveTitle, LongSentencesAreCutAtTheLastSpaceWithinHundredCharacters) {
  // 150 characters: words of seven letters with spaces at 7, 15, ..., 95, 103, ...
  std::string shall;
  for (int i = 0; i < 19; ++i)
    shall += (i ? " " : "") + std::string("abcdefg");
  // Nineteen seven-letter words and eighteen spaces make 151 characters; dropping the last letter
  // gives 150.
  shall.pop_back();
  ASSERT_EQ(shall.size(), 150u);
  std::string title = derive_title(shall);
  EXPECT_EQ(title.size(), 95u);
  // Twelve words with eleven spaces between them fill 95 characters. The next space, at 103, is
  // past the limit, so the cut falls at 95.
  EXPECT_EQ(title, "A" + shall.substr(1, 94));

  // 60 two-byte letters are 120 bytes but only 60 characters: nothing is cut.
  std::string wide;
  for (int i = 0; i < 60; ++i)
    wide += "\u00E9";
  // Upper-casing has to replace the whole two-byte letter, hence substr(2) for the unchanged rest.
  EXPECT_EQ(derive_title(wide), "\u00C9" + wide.substr(2));
}

Json stub_outline() {
  return Json::parse(R"({
    "product_name": "Product", "tagline": "Product", "vision": "A tool",
    "requirements": [
      {"id": "R1", "title": "Capture results for the",
       "shall": "The system SHALL capture survey results from native mobile operators within the same session."},
      {"id": "R2", "title": "Export Of", "shall": "The system shall export CSV files."},
      {"id": "R3", "title": "Export of,", "shall": "The system shall export PDF files."},
      {"id": "R4", "title": "Work offline", "shall": "The system shall work offline."},
      {"id": "R5", "title": "Save \u2014", "shall": "The system shall save."},
      {"id": "R6", "title": "   ", "shall": "The system shall wait."},
      {"id": "R7", "title": "Notify by", "shall": 42},
      {"id": "R8", "title": 7, "shall": "The system shall count."},
      "Loose text to"
    ]
  })");
}

TEST(CleanStubOutline, RepairsTitlesEndingInStopWordsOnly) {
  Json outline = stub_outline();
  clean_stub_outline(outline, "Nothing named here");
  const Json& r = outline["requirements"];
  EXPECT_EQ(r[0]["title"],
            "Capture survey results from native mobile operators within the same session");
  EXPECT_EQ(r[1]["title"], "Export CSV files");
  EXPECT_EQ(r[2]["title"], "Export PDF files");
  EXPECT_EQ(r[3]["title"], "Work offline");
  EXPECT_EQ(r[4]["title"], "Save \u2014");
  EXPECT_EQ(r[5]["title"], "   ");
  // The title ends in "by", but its shall is a number, so there is no sentence to use and the
  // fallback title appears.
  EXPECT_EQ(r[6]["title"], "Requirement");
  EXPECT_EQ(r[7]["title"], 7);
  EXPECT_EQ(r[8], "Loose text to");
}

// Placeholder names match in either case, as "BUILDING" shows. The requirements text is searched
// before the vision, so "OrderDesk" wins over a vision of "TeamHub". The tagline is rewritten, or
// added if absent, only when a name was found; a real name such as "Acme" keeps both fields.
TEST(CleanStubOutline, ReplacesAPlaceholderProductNameFromRequirementsThenVision) {
  const std::string tagline = " \u2014 drafted from natural-language requirements";
  struct Case {
    const char* outline;
    const char* requirements;
    const char* name;
    const char* tagline;  // nullptr: the expected one for `name`
  };
  const Case cases[] = {
      {R"({"product_name": "Product", "tagline": "x"})", "Build a local TeamHub for operators",
       "TeamHub", nullptr},
      {R"({"product_name": "BUILDING"})", "An OrderDesk", "OrderDesk", nullptr},
      {R"({"product_name": "named", "vision": "Run the SupportDesk"})", "no name here",
       "SupportDesk", nullptr},
      {R"({"product_name": "called", "vision": "TeamHub", "tagline": "t"})", "OrderDesk first",
       "OrderDesk", nullptr},
      {R"({"product_name": "Acme", "tagline": "t"})", "Build a local TeamHub", "Acme", "t"},
      {R"({"product_name": "Product", "tagline": "t", "vision": "only a Desk"})", "an orderDesk",
       "Product", "t"},
      {R"({"product_name": "Product", "tagline": "t", "vision": 5})", "nothing", "Product", "t"},
  };
  for (const auto& c : cases) {
    Json outline = Json::parse(c.outline);
    clean_stub_outline(outline, c.requirements);
    EXPECT_EQ(outline["product_name"], c.name) << c.outline;
    EXPECT_EQ(outline["tagline"], c.tagline ? std::string(c.tagline) : c.name + tagline)
        << c.outline;
  }
  for (const char* untouched : {R"({"product_name": ""})", R"({"product_name": 1})", "[1, 2]",
                                R"({"requirements": {"title": "of"}})", "null"}) {
    Json outline = Json::parse(untouched);
    clean_stub_outline(outline, "TeamHub");
    // Comparing the whole value also catches a key added by accident, such as a product_name in an
    // outline that had none.
    EXPECT_EQ(outline, Json::parse(untouched));
  }
}

}  // namespace
}  // namespace corvane
