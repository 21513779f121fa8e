// Runs the built solver in a fresh directory and checks the exact bytes it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/plain_search.h"
#include "printing.h"

namespace fs = std::filesystem;
using morvilan::Params;

namespace {

// Gives back the raw bytes, and an empty string when the file cannot be opened, so a missing file
// and an empty one compare equal.
std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Opening truncates what was there, and the temporary stream closes at the end of the statement,
// so the text is on file before the solver starts.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The expected text comes from plain_search run in this process, so a table row needs only the
// parameters, not their answer.
std::string answer_line(const Params& p) {
    const morvilan::Answer a = morvilan::plain_search(p);
    return std::to_string(a.bestL) + " " + std::to_string(a.bestR) + "\n";
}

class SolverRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "morvilan-e2e-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so templ must be a writable string and dir can be
        // set only afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the solver in dir; expects exit status 0 and nothing on the console.
    void run() {
        // MORVILAN_EXE must be a string literal, as it is joined to its neighbours at compile
        // time. The console files land in dir beside the solver's own.
        const std::string cmd = "cd '" + dir.string() + "' && '" MORVILAN_EXE "' >console.out 2>console.err";
        const int status = std::system(cmd.c_str());
        // WEXITSTATUS means something only after a normal exit. A failed assertion here leaves
        // run() alone; the calling test still goes on to its own checks.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(dir / "console.out"), "");
        EXPECT_EQ(read_file(dir / "console.err"), "");
    }
    std::string output() { return read_file(dir / "morvilan.out"); }

    fs::path dir;
};

// The terms are 1 2 3 5 8 with total 19; the shortest window reaching half of it is 5 + 8 = 13,
// positions 4 to 5.
TEST_F(SolverRun, SolvesTheExample) {
    write_file(dir / "morvilan.in", "5 1 2 1 1 0 100\n");
    run();
    EXPECT_EQ(output(), "4 5\n");
}

struct InputCase {
    const char* name;
    const char* text;
    // Fields follow the order of the input. Reading ends at the first bad number: "5 1 x 1 1 0
    // 100" keeps 5 and 1, and the rest stay 0, while "2q" still gives its 2.
    Params read;  // what the solver must have read
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

const InputCase kInputs[] = {
    {"empty", "", {}},
    {"blank", " \n\t\n", {}},
    {"spread_over_lines", "6\n10\t1\n\n 1 1\n0\n100", {6, 10, 1, 1, 1, 0, 100}},
    {"text_after_seventh", "5 1 2 1 1 0 100 junk 7 8\n", {5, 1, 2, 1, 1, 0, 100}},
    {"signs", "+8 -5 +3 2 -1 1 7", {8, -5, 3, 2, -1, 1, 7}},
    {"malformed_third", "5 1 x 1 1 0 100", {5, 1, 0, 0, 0, 0, 0}},
    {"short", "6 10 1", {6, 10, 1, 0, 0, 0, 0}},
    {"trailing_garbage_on_number", "4 2 2q 1 0 0 100", {4, 2, 2, 0, 0, 0, 0}},
    {"negative_n", "-1 5 3 1 1 0 100", {-1, 5, 3, 1, 1, 0, 100}},
    {"zero_n", "0 5 3 1 1 0 100", {0, 5, 3, 1, 1, 0, 100}},
    {"divisor_zero", "5 1 2 1 1 0 0", {5, 1, 2, 1, 1, 0, 0}},
    {"most_negative_by_minus_one", "4 -9223372036854775808 0 1 0 0 -1", {4, INT64_MIN, 0, 1, 0, 0, -1}},
    // Out of range: the nearest limit is stored and the reading stops.
    {"overflowing_first_term", "5 99999999999999999999 2 1 1 0 100", {5, INT64_MAX, 0, 0, 0, 0, 0}},
    {"overflowing_negative_n", "-99999999999999999999 1 2 1 1 0 100", {INT64_MIN, 0, 0, 0, 0, 0, 0}},
};

class SolverInput : public SolverRun, public ::testing::WithParamInterface<InputCase> {};

TEST_P(SolverInput, WritesTheAnswerForWhatWasRead) {
    write_file(dir / "morvilan.in", GetParam().text);
    run();
    EXPECT_EQ(output(), answer_line(GetParam().read));
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SolverInput, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SolverRun, MissingInputGivesOneZero) {
    run();
    EXPECT_EQ(output(), "1 0\n");
}

// The old text is longer than the answer, so writing over it without truncating would leave a
// tail.
TEST_F(SolverRun, StaleOutputIsReplaced) {
    write_file(dir / "morvilan.out", "999999 999999 and more text\nsecond line\n");
    write_file(dir / "morvilan.in", "6 10 1 1 1 0 100");
    run();
    EXPECT_EQ(output(), "5 6\n");
}

TEST_F(SolverRun, StaleOutputIsEmptiedEvenWithoutInput) {
    write_file(dir / "morvilan.out", "999999 999999 and more text\n");
    run();
    EXPECT_EQ(output(), "1 0\n");
}

// A directory in the output's place makes opening it for writing fail whatever the user's
// permissions.
TEST_F(SolverRun, UnwritableOutputStillExitsZero) {
    fs::create_directory(dir / "morvilan.out");
    write_file(dir / "morvilan.in", "5 1 2 1 1 0 100\n");
    run();
    EXPECT_TRUE(fs::is_directory(dir / "morvilan.out"));
}

TEST_F(SolverRun, IgnoresArguments) {
    write_file(dir / "morvilan.in", "5 1 2 1 1 0 100\n");
    const std::string cmd = "cd '" + dir.string() + "' && '" MORVILAN_EXE "' --help x >console.out 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir / "console.out"), "");
    EXPECT_EQ(output(), "4 5\n");
}

}  // namespace
