// Runs one program and reports its own peak memory, not its children's:
//   bench_cli_peak --write-fake DIR        writes the tests' stand-in ExifTool
//                                          as DIR/exiftool and prints its path
//   bench_cli_peak [--stdout FILE] -- PROGRAM [ARG...]
//                                          runs PROGRAM (its output to FILE,
//                                          else to /dev/null) and prints
//                                          "peak_kb=... seconds=... exit=..."
// The peak is the program's VmHWM, read from /proc/PID/status the moment it
// exits (it is traced for that one stop), so the memory of the processes it
// starts (ExifTool) is not in it, and nothing it does at its very end is missed.
// Nothing else of the program is traced: its threads and children run free.

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/FakeExifTool.h"

namespace
{

// A figure of /proc/PID/status in kB; -1 when it is not there.
long statusKb(pid_t pid, const char *field)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    std::fclose(file);
    return value;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_cli_peak --write-fake DIR\n"
                         "       bench_cli_peak [--stdout FILE] -- PROGRAM [ARG...]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--write-fake") == 0) {
        const QString path = velmora::test::WriteFakeExifTool(QString::fromLocal8Bit(argv[2]));
        if (path.isEmpty()) {
            std::fprintf(stderr, "bench_cli_peak: cannot write the stand-in ExifTool\n");
            return 1;
        }
        std::printf("%s\n", QFile::encodeName(path).constData());
        return 0;
    }
    int at = 1;
    const char *outPath = "/dev/null";
    if (at + 1 < argc && std::strcmp(argv[at], "--stdout") == 0) {
        outPath = argv[at + 1];
        at += 2;
    }
    if (at >= argc || std::strcmp(argv[at], "--") != 0 || at + 1 >= argc)
        return usage();
    char **program = argv + at + 1;

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("bench_cli_peak: fork");
        return 1;
    }
    if (pid == 0) {
        const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
            _exit(126);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        ::raise(SIGSTOP); // the parent sets the options first
        ::execvp(program[0], program);
        _exit(127);
    }
    long peakKb = -1;
    int status = 0;
    bool optionsSet = false;
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("bench_cli_peak: waitpid");
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        int forward = 0;
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        if (!optionsSet && signal == SIGSTOP) {
            if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                         reinterpret_cast<void *>(long(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL))) !=
                0) {
                std::perror("bench_cli_peak: ptrace");
                ::kill(pid, SIGKILL);
                return 1;
            }
            optionsSet = true;
        } else if (event == PTRACE_EVENT_EXIT) {
            // The program is leaving: its memory is still its own.
            peakKb = statusKb(pid, "VmHWM");
        } else if (signal == SIGTRAP && event == 0) {
            // The stop that follows exec.
        } else {
            forward = signal;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(long(forward)));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("peak_kb=%ld seconds=%.1f exit=%d\n", peakKb, seconds, exit);
    return peakKb < 0 ? 1 : 0;
}
