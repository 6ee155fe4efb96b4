#include "e2e/air_steps.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Every process of every test must end cleanly: exit status 0 after its
// SIGTERM. A sanitizer report, a crash or a hang at exit fails the test.
std::string describe_status(int status) {
    if (status == -1) return "no status";
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string tail_lines(const std::string& text, int lines) {
    std::size_t at = text.size();
    for (int n = 0; n <= lines && at > 0; ++n) {
        const std::size_t nl = text.rfind('\n', at - 1);
        if (nl == std::string::npos) return text;
        at = nl;
    }
    return text.substr(at);
}

const bool g_exit_check_installed = [] {
    air_set_exit_check([](const std::string& name, int status, const std::string& output) {
        if (status == 0) return;
        ADD_FAILURE() << name << " did not end cleanly: " << describe_status(status) << "\n" << tail_lines(output, 60);
    });
    return true;
}();

}  // namespace

std::vector<std::string> air_station_setup(const std::string& own, const std::vector<std::string>& others,
                                           const std::vector<std::string>& extra) {
    std::vector<std::string> lines{"ADD OWN " + own};
    for (const auto& o : others) lines.push_back("ADD OTHER " + o);
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("ADD CHANNELS 7102000");
    lines.push_back("SET MYADDRESS " + own);
    return lines;
}

void air_wait_configured(AirStation& s, bool scan) {
    ASSERT_NE(s.console().wait_for("Soundcard Output: stream tx", AirMs(10000), true), "");
    s.command("MYADDRESS");
    ASSERT_NE(s.console().wait_for("* MY ADDRESS ", AirMs(10000)), "");
    // The channel reaches the table through the engine thread, a moment
    // after its command.
    bool listed = false;
    for (int tries = 0; tries < 50 && !listed; ++tries) {
        s.command("CHANNELS");
        listed = !s.console().wait_for("01 7102000  Hz USB", AirMs(200)).empty();
    }
    ASSERT_TRUE(listed) << "channel 1 not added\n" << s.console().text();
    if (!scan) return;
    s.command("START");
    ASSERT_NE(s.console().wait_for("SCANNING STARTED", AirMs(10000)), "");
}

void air_select_channel(AirStation& s) {
    s.command("SET CHANNELS 1");
    std::string current;
    for (int tries = 0; tries < 50 && current.find("@CHANNEL 1 TX") == std::string::npos; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(AirMs(100));
        s.command("@CHANNEL");
        current = s.console().wait_for("@CHANNEL", AirMs(5000));
    }
    ASSERT_NE(current.find("@CHANNEL 1 TX"), std::string::npos) << current << "\n" << s.console().text();
}

void air_ready_fs1052(AirStation& s, const char* start, const std::vector<std::string>& extra) {
    ASSERT_NO_FATAL_FAILURE(air_select_channel(s));
    std::vector<std::string> lines = {"@MODEM USE 1", "@TRACE", "@BEARER MODEM", "@IMMEDIATE 0", "@PROTOCOL FS1052"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back(std::string("@START ") + start);
    for (const std::string& line : lines) {
        s.command(line);
        const std::string word = line.substr(0, line.find(' ', 1));
        const std::string answer = s.console().wait_for(word, AirMs(5000));
        ASSERT_NE(answer, "") << line << "\n" << s.console().text();
        ASSERT_EQ(answer.find("BAD"), std::string::npos) << answer;
    }
}

std::string air_data_log(const AirStation& s) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(s.dir() + "/dalog", ec)) {
        std::ifstream f(e.path());
        std::stringstream text;
        text << f.rdbuf();
        all += text.str();
    }
    return all;
}
