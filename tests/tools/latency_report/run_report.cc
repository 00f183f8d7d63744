/*
 * Runs the latency report program as a child process and hands back its exit status and what it
 * wrote. Both entry points make a temporary directory for the child's streams, start it through
 * Spawn and collect it through Wait. With stdout in a file, the child is waited for first and the
 * file read afterwards. With stdout on a pseudo-terminal the order is reversed: the output must be
 * drained while the child runs, or it could block on a full terminal buffer.
 */
#include "tests/tools/latency_report/run_report.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace lr_test {

namespace {

struct Spawned {
    pid_t pid = 0;
    std::string out_path;
    std::string err_path;
};

// Starts the program with stdin from `in_path`, stdout to `out_target` (a file, or a terminal
// when `out_is_terminal`) and stderr to a file in `io`.
Spawned Spawn(const zor_test::TempDir& io, const std::vector<std::string>& args,
              const std::string& in_path, const std::string& out_target, const std::string& cwd) {
    Spawned s;
    s.out_path = out_target;
    s.err_path = io.File("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_target.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so the three opens above still resolve
    // relative paths from the caller's directory.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> argv_text{LATENCY_REPORT_BIN};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argv_text, which must not change from here until the spawn.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // posix_spawn returns the error number instead of setting errno.
    int rc = posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " LATENCY_REPORT_BIN);
    return s;
}

// A child killed by a signal gives 128 plus its number, as shells do: signal 11 becomes 139.
int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult RunReport(const std::vector<std::string>& args, const std::string& input,
                    const std::string& cwd) {
    zor_test::TempDir io;
    Spawned s = Spawn(io, args, io.Write("stdin", input), io.File("stdout"), cwd);
    RunResult result;
    result.exit_code = Wait(s.pid);
    result.out = zor_test::ReadFile(s.out_path);
    result.err = zor_test::ReadFile(s.err_path);
    return result;
}

RunResult RunReportOnTerminal(const std::vector<std::string>& args) {
    zor_test::TempDir io;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    std::string terminal = ptsname(master);
    // Raw output: no "\n" to "\r\n" translation.
    int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);

    Spawned s = Spawn(io, args, io.Write("stdin", ""), terminal, "");
    // Must happen before the loop: while this end stays open, read() would not report the end of
    // output.
    close(slave);
    RunResult result;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            result.out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed the terminal
        }
    }
    close(master);
    result.exit_code = Wait(s.pid);
    result.err = zor_test::ReadFile(s.err_path);
    return result;
}

}  // namespace lr_test
