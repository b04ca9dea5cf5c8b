// Every exit code and environment variable of each program, as its help
// and its manual page must name them.

#ifndef TESTS_PROGRAM_EXIT_CODES_H_
#define TESTS_PROGRAM_EXIT_CODES_H_

#include <ostream>
#include <string>
#include <vector>

namespace gophertab::testing {

struct ProgramExitCodes {
  std::string program;
  std::string section;  // Of its manual page.
  std::vector<std::string> exit_codes;
  std::vector<std::string> environment;
};

// The program's name as a test name: letters, digits and '_' only.
inline std::string TestName(const ProgramExitCodes& program) {
  std::string name = program.program;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// For failure messages.
inline void PrintTo(const ProgramExitCodes& program, std::ostream* out) {
  *out << program.program;
}

inline const std::vector<ProgramExitCodes> kProgramExitCodes = {
    {"Seekwell", "1", {"0", "1", "100", "128+N"}, {"MYIP", "MYPORT"}},
    {"menumill", "1", {"0", "1", "100", "128+N"}, {"MYIP", "MYPORT"}},
    {"Tabform", "1", {"0", "1", "2", "3", "100", "128+N"}, {}},
    {"Tabfill", "1", {"0", "1", "2", "3", "4", "100", "128+N"}, {"TMPDIR"}},
    {"Tabdump", "1", {"0", "1", "2", "100", "128+N"}, {}},
    {"seekwell-cgi",
     "8",
     {"0", "1", "100", "128+N"},
     {"GOPHERTAB_TABLES", "GOPHERTAB_RESULTS", "GOPHERTAB_RESULTS_MIB", "MYIP",
      "MYPORT", "GOPHERTAB_SETTINGS"}},
};

}  // namespace gophertab::testing

#endif  // TESTS_PROGRAM_EXIT_CODES_H_
