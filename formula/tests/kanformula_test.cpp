// The kanformula program on a small file: what it prints and its exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// The program's exit code, or -1 if it could not be started or did not exit normally, and
// everything it wrote to standard output.
struct run_result {
  int status;
  std::string output;
};

run_result run(const std::string& arguments) {
  // Single quotes keep a path with spaces as one shell word. Standard error is discarded, so only
  // standard output is compared.
  std::string command = std::string("'") + KANFORMULA_PATH + "' " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  run_result result{-1, ""};
  if (!pipe) return result;
  char buffer[512];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  // pclose gives the wait status; a run that ended by a signal is recorded as -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// --english selects English messages. Each formula is printed with its line number, then either
// its value with ten decimals or the error, the formula and a caret under the position. A
// character the code page lacks shows as "?".
TEST(FormulaTool, PrintsValuesAndErrorsOfEachFormula) {
  run_result r = run("--english fixtures/tool.txt");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "line 3: 2,5*2\n"
      "  = 5.0000000000\n"
      "line 4: x*2 GDZIE x=1,5;\n"
      "  = 3.0000000000\n"
      "line 5: d\xc5\x82ugo\xc5\x9b\xc4\x87 * 2\n"
      "  error 6: Unknown variable \"d\xc5\x82ugo\xc5\x9b\xc4\x87\", position 0\n"
      "    d\xc5\x82ugo\xc5\x9b\xc4\x87 * 2\n"
      "    ^\n"
      "line 6: sqrt(-1)\n"
      "  error 13: Result is not a finite number, position 0\n"
      "    sqrt(-1)\n"
      "    ^\n"
      "line 7: \t1\n"
      "  error 2: Unknown character \"\t\", position 0\n"
      "    \t1\n"
      "    ^\n"
      "line 8: 2 * \xe2\x88\x9a" "4\n"
      "  error 2: Unknown character \"?\", position 4\n"
      "    2 * \xe2\x88\x9a" "4\n"
      "        ^\n"
      "formulas: 6, with errors: 4\n",
      r.output);
}

TEST(FormulaTool, PolishMessagesByDefault) {
  run_result r = run("fixtures/tool.txt");
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("  błąd 6: Nieznana zmienna"));
  EXPECT_NE(std::string::npos, r.output.find("  = 3.0000000000"));
  EXPECT_NE(std::string::npos, r.output.find("wyrażeń: 6, błędnych: 4"));
}

// 1 for a missing input file, 2 for no arguments or an unknown option.
TEST(FormulaTool, ExitCodes) {
  EXPECT_EQ(1, run("fixtures/no-such-file.txt").status);
  EXPECT_EQ(2, run("").status);
  EXPECT_EQ(2, run("--bogus fixtures/tool.txt").status);
}

}  // namespace
