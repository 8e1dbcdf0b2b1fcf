// The program itself, as the plug-in starts it: a copy in a folder of its
// own with its settings file, answering from a line script.
#include "fixture.h"

#include "winport/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kanupdate_test;

namespace {

class Program : public ::testing::Test {
protected:
    Installation inst;
    std::string program = inst.folder + "update.app";

    void SetUp() override
    {
        write_text(program, read_text(UPDATE_PROGRAM), true);
        write_text(inst.folder + "update.ini",
                   "[update]\nserver=" + inst.server.base() + "/\npublic_key=" + inst.key.public_base64() +
                       "\nhost_program=" + inst.settings.host_program + "\nlock_file=" + inst.settings.lock_file +
                       "\n");
        inst.publish(2, 5, 11, "kantemor1.2setup.exe", marker_script(inst.dir / "setup-ran"));
    }
    // Exit status of the program answering from script; its error output
    // goes to errors.
    int run(const std::string& script, std::vector<std::string> args = {"acad"})
    {
        write_text(inst.dir / "answers.txt", script);
        args.insert(args.begin(), {"--script", inst.dir / "answers.txt"});
        auto rc = winport::run_process(program, args);
        return rc ? *rc : -1;
    }
};

} // namespace

TEST_F(Program, AScriptedRunDownloadsVerifiesAndRunsTheSetup)
{
    EXPECT_EQ(run("msgbox yes \"Na serwerze dostępna jest aktualizacja.\\nCzy chcesz ją teraz pobrać?\"\n"
                  "form Tfrm_update\n"
                  "expect-text l_fname \"kantemor1.2setup.exe\"\n"
                  "wait 5000\n"
                  "msgbox yes \"Czy zainstalować aktualizację?\"\n"),
              0);
    EXPECT_EQ(read_text(inst.dir / "setup-ran"), "ran\n");
    EXPECT_TRUE(exists(inst.folder + "kantini.ini"));
}

TEST_F(Program, AScriptThatEndsWhileAQuestionIsUpFails)
{
    EXPECT_EQ(run(""), 1);
    EXPECT_TRUE(inst.private_folders().empty());
    EXPECT_EQ(run("msgbox no\n"), 0);
}

TEST_F(Program, WithoutTheSettingsKeyAVersionFileSignedByAnotherKeyIsNotRead)
{
    // The project's own key is the default: the test key's signature fails,
    // and nothing of the file is offered.
    write_text(inst.folder + "update.ini", "[update]\nserver=" + inst.server.base() +
                                               "\nhost_program=" + inst.settings.host_program +
                                               "\nlock_file=" + inst.settings.lock_file + "\n");
    EXPECT_EQ(run(""), 0);
    EXPECT_TRUE(inst.private_folders().empty());
    EXPECT_FALSE(exists(inst.dir / "setup-ran"));
}

TEST_F(Program, AtADisplayWithoutItsWindowViewTheAnswersComeFromStandardInput)
{
    // This copy has no window view beside it: the questions are read from
    // standard input, and the user is told why.
    write_text(inst.dir / "answers.txt", "msgbox no \"Na serwerze dostępna jest aktualizacja.\\nCzy chcesz ją teraz "
                                         "pobrać?\"\n");
    const std::string err = inst.dir / "errors.txt";
    const std::string cmd = "env -u WAYLAND_DISPLAY DISPLAY=:7391 '" + program + "' acad <'" +
                            std::string(inst.dir / "answers.txt") + "' 2>'" + err + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(read_text(err).find("the window view cannot be loaded"), std::string::npos) << read_text(err);
    EXPECT_NE(read_text(err).find("the answers are read from standard input"), std::string::npos);
    EXPECT_TRUE(inst.private_folders().empty());
}

TEST_F(Program, ArgumentsThatAreNotAScriptAreRefused)
{
    EXPECT_EQ(winport::run_process(program, {"--script"}), 2);
    EXPECT_EQ(winport::run_process(program, {"--script", inst.dir / "missing.txt"}), 2);
}
