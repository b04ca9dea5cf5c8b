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
  std::vector<std::string> exit_codes;
  std::vector<std::string> environment;
};

// For test names and failure messages.
inline void PrintTo(const ProgramExitCodes& program, std::ostream* out) {
  *out << program.program;
}

inline const std::vector<ProgramExitCodes> kProgramExitCodes = {
    {"Seekwell", {"0", "1", "100", "128+N"}, {"MYIP", "MYPORT"}},
    {"menumill", {"0", "1", "100", "128+N"}, {"MYIP", "MYPORT"}},
    {"Tabform", {"0", "1", "2", "3", "100", "128+N"}, {}},
    {"Tabfill", {"0", "1", "2", "3", "4", "100", "128+N"}, {}},
    {"Tabdump", {"0", "1", "2", "100", "128+N"}, {}},
};

}  // namespace gophertab::testing

#endif  // TESTS_PROGRAM_EXIT_CODES_H_
