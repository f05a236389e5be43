// Holds the guide to the stand-in host to its word: the program it shows runs and prints what it says.

#include <cstdio>
#include <string>
#include <utility>

#include <sys/wait.h>

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

/// What the program printed to standard output, and whether it ended well.
std::pair<std::string, bool> RunProgram(const std::string& command) {
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr)
        return {"", false};
    std::string printed;
    char buffer[256];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, output)) != 0;)
        printed.append(buffer, count);
    const int status = pclose(output);
    return {printed, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Under the sanitizers the run also fails when the leak check at exit finds anything.
TEST(DocsProgram, TheGuideShowsTheExampleAndWhatItPrints) {
    const std::string page = ReadWholeFile(QUENLO_DOCS_PATH "/host-program.md");
    const std::string program = ReadWholeFile(QUENLO_EXAMPLES_PATH "/notes.cpp");
    EXPECT_NE(page.find("```cpp\n" + program + "```\n"), std::string::npos);

    const TempDir folder;
    const auto [printed, succeeded] =
        RunProgram(std::string(QUENLO_NOTES_PROGRAM) + " " + folder.Path() + " 2>&1");
    EXPECT_TRUE(succeeded) << printed;
    EXPECT_NE(page.find("It prints:\n\n```\n" + printed + "```\n"), std::string::npos) << printed;
}

}  // namespace
}  // namespace quenlo::standin
