// The limits and defaults that the manual pages and the README state are
// the code's own: each phrase is built from the constant the programs use,
// so a constant that changes without its prose fails here.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/menu_line.h"
#include "common/testing/temp_dir.h"
#include "common/text_routines.h"
#include "gtest/gtest.h"
#include "search/result_copies.h"
#include "search/seekwell_cgi.h"
#include "tabletools/tabform.h"

namespace gophertab::testing {
namespace {

// The file's text with the markup of scdoc and Markdown (*, _, `) taken
// out and every run of blanks and line ends made one blank, so that a
// phrase is found wherever the prose wraps it.
std::string PlainText(const std::string& name) {
  const std::optional<std::string> text =
      ReadFileBytes(std::string(GOPHERTAB_SOURCE_DIR) + "/" + name);
  EXPECT_TRUE(text.has_value()) << name;
  std::string plain;
  for (const char c : text.value_or("")) {
    if (c == '*' || c == '_' || c == '`') continue;
    const bool blank = c == ' ' || c == '\t' || c == '\n';
    if (blank && (plain.empty() || plain.back() == ' ')) continue;
    plain += blank ? ' ' : c;
  }
  return plain;
}

std::string Number(int64_t value) { return std::to_string(value); }

TEST(DocumentedLimitsTest, ThePagesAndTheReadmeStateTheCodesLimits) {
  const std::string ports = "1 to " + Number(kHighestPort);
  const std::string default_port(kDefaultPort);
  const std::string widest = Number(kMaxAlphaWidth);
  const std::string key_counts = Number(std::numeric_limits<int16_t>::min()) +
                                 " to " +
                                 Number(std::numeric_limits<int16_t>::max());
  const std::string copy_mib = Number(kMaxCopyBytes / (1024 * 1024)) + " MiB";
  const std::string default_mib = "default " + Number(kDefaultCopiesMiB);
  const std::string held_mib =
      Number(static_cast<int64_t>(kHeldRecordsMemory >> 20)) + " MiB";
  struct Case {
    const char* file;
    std::vector<std::string> phrases;
  };
  const Case cases[] = {
      {"man/Seekwell.1.scd", {ports + "; " + default_port + " when unset"}},
      {"man/menumill.1.scd",
       {"from " + ports, ports + "; " + default_port + " when unset"}},
      {"man/seekwell-cgi.8.scd",
       {ports + "; default", "else " + default_port + ".",
        "1 to " + Number(kMaxCopiesMiB) + "; " + default_mib,
        "at most " + copy_mib}},
      {"man/Tabfill.1.scd",
       {"beyond " + held_mib + " in a temporary file",
        "the memory kept for them (" + held_mib + ")"}},
      {"man/Tabform.1.scd",
       {"A1 to A" + widest, "more than " + widest + " bytes",
        "more than " + Number(kMaxFields) + " field lines",
        "more than " + Number(kMaxFields) + " names",
        "keycount outside " + key_counts}},
      {"README.md",
       {"(" + ports + ", " + default_port + " when unset",
        "a port from " + ports,
        "longer than " + Number(kMaxTextLength) + " characters",
        "longer than " + widest + " bytes", "at most " + copy_mib,
        "(" + default_mib + ")", "waiting beyond " + held_mib}},
  };
  for (const Case& c : cases) {
    const std::string text = PlainText(c.file);
    for (const std::string& phrase : c.phrases) {
      EXPECT_NE(text.find(phrase), std::string::npos)
          << c.file << " does not say \"" << phrase << "\"";
    }
  }
}

}  // namespace
}  // namespace gophertab::testing
