// Start-up, measured from outside as a user meets it:
//  - from launch to a window that takes input: the program is started, its
//    first top-level window is seen mapped on the X server, and the window is
//    sent a ping (the window manager's _NET_WM_PING) that only an event loop
//    that runs answers; ready is when the answer comes back. velmora's main
//    window against a bare Qt Widgets window (bare_window) measured the same way,
//    and, reported beside it, against the same window with one line of text
//    (bare_window --text), which starts the font system as every window that
//    shows a word must;
//  - from launch to the first byte on standard output of `velmora --version`
//    and `velmora --help`, against `true` run to its end.
// Every program gets one fresh, empty configuration and cache folder, so no
// stored window place or kept metadata differs between rounds. Rounds are
// interleaved; each prints its figures, the end min/median/max of the ratios.
//   bench_startup [--rounds R]
// Needs DISPLAY (an X server without a window manager, as Xvfb): run by
// scripts/bench/startup.sh.

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    std::exit(1);
}

// Starts `argv` with stdout on `outFd` (-1: /dev/null) and stderr on /dev/null.
pid_t Spawn(const std::vector<std::string> &args, int outFd)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(args[0] + ": " + std::strerror(error));
    return pid;
}

void EndChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Launch to exit.
double TimeToExit(const std::vector<std::string> &args)
{
    const auto start = Clock::now();
    const pid_t pid = Spawn(args, -1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = SecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(args[0] + " did not exit with 0");
    return seconds;
}

// Launch to the first byte on its standard output.
double TimeToFirstOutput(const std::vector<std::string> &args)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Fail("pipe");
    const auto start = Clock::now();
    const pid_t pid = Spawn(args, fds[1]);
    ::close(fds[1]);
    char byte = 0;
    const ssize_t n = ::read(fds[0], &byte, 1);
    const double seconds = SecondsSince(start);
    char rest[4096];
    while (::read(fds[0], rest, sizeof rest) > 0) {
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(args[0] + " printed nothing or failed");
    return seconds;
}

class XServer
{
public:
    XServer()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            Fail("no X display (DISPLAY); run scripts/bench/startup.sh");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // Top-level windows mapped, and the answers to pings, which a window
        // sends to the root window for structure or redirect listeners.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        xcb_flush(m_c);
    }
    ~XServer() { xcb_disconnect(m_c); }

    // Launch to the answer of the first top-level window mapped.
    double timeToReadyWindow(const std::vector<std::string> &args)
    {
        drain();
        const auto start = Clock::now();
        const pid_t pid = Spawn(args, -1);
        xcb_window_t mapped = XCB_NONE;
        bool answered = false;
        while (!answered) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(next(start, pid),
                                                                             &std::free);
            switch (event->response_type & 0x7f) {
            case XCB_MAP_NOTIFY: {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
                if (mapped != XCB_NONE || map->override_redirect)
                    break;
                mapped = map->window;
                sendPing(mapped);
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event.get());
                answered = mapped != XCB_NONE && message->type == m_protocols &&
                           message->data.data32[0] == m_ping && message->data.data32[2] == mapped;
                break;
            }
            default:
                break;
            }
        }
        const double seconds = SecondsSince(start);
        EndChild(pid);
        return seconds;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (!reply)
            Fail(std::string("no atom ") + name);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    void sendPing(xcb_window_t window)
    {
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = m_protocols;
        ping.data.data32[0] = m_ping;
        ping.data.data32[1] = XCB_CURRENT_TIME;
        ping.data.data32[2] = window;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&ping));
        xcb_flush(m_c);
    }

    // The next event, within 60 seconds of `start`.
    xcb_generic_event_t *next(Clock::time_point start, pid_t pid)
    {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(m_c))
                return event;
            if (xcb_connection_has_error(m_c))
                Fail("the X connection broke");
            if (SecondsSince(start) > 60) {
                EndChild(pid);
                Fail("no window answered within 60 s");
            }
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
    }

    void drain()
    {
        xcb_flush(m_c);
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c))
            std::free(event);
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_protocols = XCB_NONE;
    xcb_atom_t m_ping = XCB_NONE;
};

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[(values.size() - 1) / 2], values.back()};
}

void Print(const char *what, const std::vector<double> &values, const char *unit)
{
    const Spread s = SpreadOf(values);
    std::printf("%s %.3f/%.3f/%.3f%s\n", what, s.min, s.median, s.max, unit);
}

} // namespace

int main(int argc, char *argv[])
{
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            Fail(std::string("unknown argument ") + argv[i] + " (bench_startup [--rounds R])");
    }
    // Fresh settings and caches, the X platform.
    char home[] = "/tmp/velmora-startup-XXXXXX";
    if (!::mkdtemp(home))
        Fail("no temporary folder");
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(name, home, 1);
    ::unsetenv("QT_QPA_PLATFORM");

    XServer x;
    const std::vector<std::string> velmora{VELMORA_PROGRAM};
    const std::vector<std::string> bare{BARE_WINDOW_PROGRAM};
    const std::vector<std::string> withText{BARE_WINDOW_PROGRAM, "--text"};
    // One untimed start of each, so the first round does not pay for the
    // files' first read from disk alone.
    x.timeToReadyWindow(velmora);
    x.timeToReadyWindow(bare);
    x.timeToReadyWindow(withText);
    (void)TimeToExit({"true"});

    std::vector<double> window, bareWindow, windowRatio, version, help, trueRun, versionRatio;
    std::vector<double> textWindow, textRatio;
    for (int round = 1; round <= rounds; ++round) {
        // Alternate which window goes first.
        double v = 0, b = 0, w = 0;
        if (round % 2) {
            v = x.timeToReadyWindow(velmora);
            b = x.timeToReadyWindow(bare);
            w = x.timeToReadyWindow(withText);
        } else {
            w = x.timeToReadyWindow(withText);
            b = x.timeToReadyWindow(bare);
            v = x.timeToReadyWindow(velmora);
        }
        const double t = TimeToExit({"true"});
        const double ver = TimeToFirstOutput({VELMORA_PROGRAM, "--version"});
        const double hlp = TimeToFirstOutput({VELMORA_PROGRAM, "--help"});
        std::printf("round %d: window ready %.3f s, bare Qt window %.3f s (%.2fx), with a line "
                    "of text %.3f s (%.2fx); --version first output %.4f s, --help %.4f s, "
                    "true %.4f s\n",
                    round, v, b, v / b, w, v / w, ver, hlp, t);
        std::fflush(stdout);
        window.push_back(v);
        bareWindow.push_back(b);
        windowRatio.push_back(v / b);
        textWindow.push_back(w);
        textRatio.push_back(v / w);
        version.push_back(ver);
        help.push_back(hlp);
        trueRun.push_back(t);
        versionRatio.push_back(ver / t);
    }
    std::printf("\nmin/median/max of %d rounds\n", rounds);
    Print("window ready:        ", window, " s");
    Print("bare Qt window ready:", bareWindow, " s");
    Print("with a line of text: ", textWindow, " s");
    Print("--version output:    ", version, " s");
    Print("--help output:       ", help, " s");
    Print("true:                ", trueRun, " s");
    const Spread w = SpreadOf(windowRatio);
    const Spread c = SpreadOf(versionRatio);
    std::printf("TARGET window ready / bare Qt window ready: %.2f/%.2f/%.2f (at most 1.5) %s\n",
                w.min, w.median, w.max,
                w.max <= 1.5      ? "met"
                : w.median <= 1.5 ? "met on the median"
                                  : "NOT MET");
    const Spread t = SpreadOf(textRatio);
    std::printf("REPORT window ready / Qt window with a line of text ready: %.2f/%.2f/%.2f\n",
                t.min, t.median, t.max);
    std::printf("REPORT --version first output / true: %.1f/%.1f/%.1f\n", c.min, c.median, c.max);
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return 0;
}
