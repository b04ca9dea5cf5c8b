// Each program's manual page, as the build makes it: it renders without a
// warning and names every exit code and environment variable of its
// program in the sections where a reader looks for them.

#include <unistd.h>

#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/program_exit_codes.h"

namespace gophertab::testing {
namespace {

constexpr char kGroff[] = "/usr/bin/groff";
constexpr char kMandoc[] = "/usr/bin/mandoc";

// The text of section heading in a rendered page, up to the next heading.
std::string Section(const std::string& page, const std::string& heading) {
  const size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  size_t end = start + heading.size() + 2;
  while (end < page.size() &&
         !(page[end - 1] == '\n' && page[end] >= 'A' && page[end] <= 'Z')) {
    ++end;
  }
  return page.substr(start + 1, end - start - 1);
}

class ManualPageTest : public ::testing::TestWithParam<ProgramExitCodes> {
 protected:
  void SetUp() override {
    if (::access(kGroff, X_OK) != 0) GTEST_SKIP() << "no groff";
    page_ = std::string(GOPHERTAB_MAN_DIR) + "/" + GetParam().program + "." +
            GetParam().section;
    ASSERT_TRUE(ReadFileBytes(page_).has_value()) << page_;
  }

  std::string page_;
};

TEST_P(ManualPageTest, RendersWithoutAWarning) {
  ProcessResult result = RunProcess(kGroff, {"-man", "-ww", "-z", page_});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // mandoc, where installed, is the stricter reader: it warns of paragraph
  // macros that groff silently passes over.
  if (::access(kMandoc, X_OK) != 0) return;
  result = RunProcess(kMandoc, {"-T", "lint", "-W", "warning", page_});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out + result.err, "");
}

TEST_P(ManualPageTest, NamesEveryExitCodeAndVariable) {
  ProcessOptions options;
  options.set_variables = {{"LC_ALL", "C"}};
  ProcessResult result =
      RunProcess(kGroff, {"-man", "-Tascii", "-P-cbou", page_}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string& page = result.out;
  for (const char* heading :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
        "EXIT STATUS", "EXAMPLE"}) {
    EXPECT_NE(Section(page, heading), "") << heading;
  }
  EXPECT_NE(Section(page, "SYNOPSIS").find(GetParam().program + " --help"),
            std::string::npos);
  const std::string exit_status = Section(page, "EXIT STATUS");
  for (const std::string& code : GetParam().exit_codes) {
    EXPECT_NE(exit_status.find("\n       " + code + "\n"), std::string::npos)
        << "exit code " << code << " in\n"
        << exit_status;
  }
  const std::string environment = Section(page, "ENVIRONMENT");
  for (const std::string& variable : GetParam().environment) {
    EXPECT_NE(environment.find("\n       " + variable + "\n"),
              std::string::npos)
        << variable << " in\n"
        << environment;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ManualPageTest, ::testing::ValuesIn(kProgramExitCodes),
    [](const ::testing::TestParamInfo<ProgramExitCodes>& info) {
      return TestName(info.param);
    });

}  // namespace
}  // namespace gophertab::testing
