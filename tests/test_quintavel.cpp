// The program as a user meets it, under a private Xvfb display: the console
// window takes typed commands, `run` opens the full-screen demonstration on
// the default level, a held key turns the view, Escape and Y end it with
// exit code 0; without resource.pak a dialog tells so and the exit code is 1.
// Letters follow the keyboard layout; SIGINT, SIGTERM and SIGHUP end the
// program in every phase, as the signal itself does.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/install.h"
#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_pak.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int SCREEN_W = 1024, SCREEN_H = 768;

bool wait_for(const std::function<bool()> &ready, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ready())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The program under test, started in `dir` with extra environment settings.
struct Program {
    pid_t pid = -1;
    int status = -1;
    std::string err_path;

    Program(const std::string &dir, const std::vector<std::string> &env, const std::vector<std::string> &args = {},
            const std::string &exe = std::string(QV_BINARY_DIR) + "/quintavel")
    {
        err_path = dir + "/stderr.txt";
        pid = fork();
        if (pid == 0) {
            // A process group of its own, so that a test can tell nothing of
            // the program is left; the three ending signals as a shell's
            // foreground program has them, whatever the test runner's are.
            setpgid(0, 0);
            sigset_t ending;
            sigemptyset(&ending);
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
                signal(sig, SIG_DFL);
                sigaddset(&ending, sig);
            }
            sigprocmask(SIG_UNBLOCK, &ending, nullptr);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int out = open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, 2);
            if (out >= 0)
                dup2(out, 1);
            for (const std::string &e : env)
                putenv(const_cast<char *>(e.c_str()));
            std::vector<char *> argv{const_cast<char *>("quintavel")};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }

    bool running()
    {
        if (pid <= 0)
            return false;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    // The exit code, or -1 when the program did not end in time (it is then stopped).
    int wait_exit(std::chrono::milliseconds timeout)
    {
        if (wait_for([&] { return !running(); }, timeout))
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        stop();
        return -1;
    }

    // The signal that ended the program; 0 when it exited, -1 when it did
    // not end in time (it is then stopped).
    int wait_signal(std::chrono::milliseconds timeout)
    {
        if (wait_for([&] { return !running(); }, timeout))
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        stop();
        return -1;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }

    std::string stderr_text() const { return read_file(err_path); }

    ~Program() { stop(); }
};

double changed_share(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<Xvfb>("1024x768x24");
        QV_NEED_DISPLAY(server);
        for (const char *tool : {"/usr/bin/xdotool", "/usr/bin/import"})
            ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing: run scripts/install-deps.sh";
        dir = temp_path("desktop");
        fs::create_directories(dir);
    }

    // Runs an X client command on the test display; its standard output.
    std::string x(const std::string &command)
    {
        std::string full = "DISPLAY=" + server->display + " " + command + " 2>/dev/null";
        std::string out;
        if (std::FILE *p = popen(full.c_str(), "r")) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    // The first window whose name or class matches, or "".
    std::string find_window(const std::string &how, const std::string &pattern)
    {
        std::string ids = x("xdotool search --onlyvisible " + how + " '" + pattern + "'");
        return ids.substr(0, ids.find('\n'));
    }

    // A message box of ours: captioned "quintavel" like the full-screen
    // window, but not covering the screen. "" when there is none.
    std::string find_dialog()
    {
        std::stringstream ids(x("xdotool search --onlyvisible --name '^quintavel$'"));
        std::string id;
        while (std::getline(ids, id))
            if (!id.empty() && x("xdotool getwindowgeometry " + id).find("Geometry: 1024x768") == std::string::npos)
                return id;
        return "";
    }

    // The full-screen window: at (0, 0) with the screen's size.
    std::string find_main_window()
    {
        std::stringstream ids(x("xdotool search --onlyvisible --class '^quintavel$'"));
        std::string id;
        while (std::getline(ids, id)) {
            std::string g = x("xdotool getwindowgeometry " + id);
            if (g.find("Position: 0,0") != std::string::npos && g.find("Geometry: 1024x768") != std::string::npos)
                return id;
        }
        return "";
    }

    // Holds a key for a moment, as a person presses it.
    void press(const std::string &key)
    {
        x("xdotool keydown " + key);
        std::this_thread::sleep_for(150ms);
        x("xdotool keyup " + key);
    }

    // The screen while Right has been held for a moment: the view turning.
    std::vector<uint8_t> screenshot_while_turning()
    {
        x("xdotool keydown Right");
        std::this_thread::sleep_for(700ms);
        std::vector<uint8_t> turning = screenshot();
        x("xdotool keyup Right");
        return turning;
    }

    // Escape brings the quit prompt, Y ends the program, which exits with 0.
    void quit_by_prompt(Program &program, std::chrono::seconds timeout)
    {
        press("Escape");
        std::this_thread::sleep_for(500ms);
        press("y");
        EXPECT_EQ(program.wait_exit(timeout), 0) << program.stderr_text();
    }

    void type_line(const std::string &text, const std::string &enter = "Return")
    {
        x("xdotool type --delay 40 '" + text + "'");
        x("xdotool key " + enter);
    }

    // The whole screen, 8-bit RGB.
    std::vector<uint8_t> screenshot()
    {
        std::string path = dir + "/screen.rgb";
        x("import -window root -depth 8 rgb:" + path);
        std::string bytes = read_file(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Waits for a frame of the level that holds still while no key is down
    // (half the screen lit by `share`'s measure); that frame in *still.
    template <typename Share, typename Duration>
    bool wait_for_still_frame(Share share, Duration timeout, std::vector<uint8_t> *still)
    {
        return wait_for(
            [&] {
                std::vector<uint8_t> a = screenshot();
                std::this_thread::sleep_for(300ms);
                std::vector<uint8_t> b = screenshot();
                if (share(b) < 0.5 || changed_share(a, b) > 0.05)
                    return false;
                *still = b;
                return true;
            },
            timeout);
    }

    // With `opengl` the accelerated driver may load the GL driver; otherwise
    // the software renderer keeps it out (none in a sanitizer run).
    std::vector<std::string> env(bool opengl = false)
    {
        std::vector<std::string> e = {"DISPLAY=" + server->display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                      "SDL_AUDIODRIVER=dummy", "QUINTAVEL_CONSOLE_DUMP=" + dir + "/console.txt"};
        if (!opengl) {
            e.push_back("SDL_RENDER_DRIVER=software");
            e.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
        }
        return e;
    }

    std::unique_ptr<Xvfb> server;
    std::string dir;
};

size_t count_colour(const std::vector<uint8_t> &rgb, uint8_t r, uint8_t g, uint8_t b)
{
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
    return n;
}

// Share of pixels that are not black, and that differ between two shots.
double lit_share(const std::vector<uint8_t> &rgb)
{
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += (rgb[i] | rgb[i + 1] | rgb[i + 2]) > 16;
    return rgb.empty() ? 0 : double(n) / double(rgb.size() / 3);
}

double changed_share(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return double(n) / double(a.size() / 3);
}

TEST_F(Desktop, ConsoleThenRunThenQuit)
{
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak)) << pak << " is built with the program";
    fs::create_symlink(pak, dir + "/resource.pak");
    fs::copy_file(std::string(QV_BINARY_DIR) + "/quintavel.hlp", dir + "/quintavel.hlp");

    Program program(dir, env());
    const std::string dump = dir + "/console.txt";
    auto console_has = [&](const std::string &text) {
        return wait_for([&] { return read_file(dump).find(text) != std::string::npos; }, 10s);
    };

    // The console: banner, the settings in white, the prompt.
    ASSERT_TRUE(console_has("\nd>")) << program.stderr_text();
    std::string console = find_window("--name", "^Console Window version 1.0 - \\[quintavel\\]$");
    ASSERT_FALSE(console.empty());
    EXPECT_NE(read_file(dump).find("\nhCurrent system settings: DirectDraw 320x240, DirectSound.\nd>"),
              std::string::npos)
        << read_file(dump);
    std::string geometry = x("xdotool getwindowgeometry " + console);
    EXPECT_NE(geometry.find("Position: 204,153"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 504x358"), std::string::npos) << geometry;
    x("xdotool windowfocus --sync " + console);

    // Typed commands and their replies.
    type_line("clip");
    ASSERT_TRUE(console_has("\ncClip OFF\n"));
    type_line("CLIP", "KP_Enter"); // the keypad's Enter enters a line too
    ASSERT_TRUE(console_has("\ncClip ON\n"));
    type_line("map level_0.BSP");
    type_line("glide2");
    ASSERT_TRUE(console_has("\ncUnknown command\n"));
    EXPECT_EQ(read_file(dump).find("Warning"), std::string::npos);
    type_line("mem");
    ASSERT_TRUE(console_has("\ncFree user space: "));

    // The menu by its access keys: Driver, 3dfx (Glide); Driver, Software (DirectDraw).
    x("xdotool key alt+d");
    std::this_thread::sleep_for(300ms);
    x("xdotool key g");
    ASSERT_TRUE(console_has("\ncCurrent system settings: Glide 640x480, DirectSound.\n"));
    x("xdotool key alt+d");
    std::this_thread::sleep_for(300ms);
    x("xdotool key d");
    ASSERT_TRUE(console_has("\ncCurrent system settings: DirectDraw 640x480, DirectSound.\n"));


    // What the window shows: green replies, white settings, the yellow prompt.
    std::vector<uint8_t> shot = screenshot();
    ASSERT_EQ(shot.size(), size_t(SCREEN_W * SCREEN_H * 3));
    EXPECT_GT(count_colour(shot, 0, 255, 0), 500u);
    EXPECT_GT(count_colour(shot, 255, 255, 0), 5u);

    // Help opens the help document in a window of its own.
    type_line("help");
    EXPECT_TRUE(wait_for([&] { return !find_window("--name", "^Quintavel Help$").empty(); }, 10s));
    x("xdotool windowfocus --sync " + console);

    // The run: the console goes, the full-screen window comes.
    type_line("run");
    ASSERT_TRUE(wait_for([&] { return !find_main_window().empty(); }, 15s))
        << program.stderr_text();
    EXPECT_TRUE(wait_for([&] { return find_window("--name", "^Console Window").empty(); }, 5s));
    // Frames of the level: a lit screen that holds still while no key is down
    // (the splash screens are still over it for the first three seconds or so).
    std::vector<uint8_t> idle;
    ASSERT_TRUE(wait_for_still_frame(lit_share, 20s, &idle)) << program.stderr_text();

    // Holding Right turns the view.
    std::vector<uint8_t> turning = screenshot_while_turning();
    EXPECT_GT(changed_share(idle, turning), 0.25);
    EXPECT_GT(lit_share(turning), 0.5);

    quit_by_prompt(program, 15s);
}

// Share of pixels with any light at all: the accelerated picture's lit
// vertices are darker than the software frame's.
double any_light_share(const std::vector<uint8_t> &rgb)
{
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += (rgb[i] | rgb[i + 1] | rgb[i + 2]) > 2;
    return rgb.empty() ? 0 : double(n) / double(rgb.size() / 3);
}

// The same run with the accelerated driver chosen by typing "glide".
TEST_F(Desktop, GlideChosenInTheConsoleRunsTheDemonstration)
{
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak));
    fs::create_symlink(pak, dir + "/resource.pak");
    std::vector<std::string> e = env();
    e.erase(std::remove_if(e.begin(), e.end(),
                           [](const std::string &v) {
                               return v.rfind("SDL_RENDER_DRIVER=", 0) == 0 ||
                                      v.rfind("SDL_FRAMEBUFFER_ACCELERATION=", 0) == 0;
                           }),
            e.end());
    Program program(dir, e);
    const std::string dump = dir + "/console.txt";
    auto console_has = [&](const std::string &text) {
        return wait_for([&] { return read_file(dump).find(text) != std::string::npos; }, 10s);
    };
    ASSERT_TRUE(console_has("\nd>")) << program.stderr_text();
    x("xdotool windowfocus --sync " + find_window("--name", "^Console Window"));
    type_line("glide");
    ASSERT_TRUE(console_has("Glide 640x480")) << read_file(dump);
    type_line("run");
    EXPECT_TRUE(wait_for([&] { return find_window("--name", "^Console Window").empty(); }, 15s));

    std::vector<uint8_t> idle;
    ASSERT_TRUE(wait_for_still_frame(any_light_share, 30s, &idle)) << program.stderr_text();

    EXPECT_GT(changed_share(idle, screenshot_while_turning()), 0.25);
    quit_by_prompt(program, 20s);
}

TEST_F(Desktop, NoSoundDeviceAsksAndNoRunsOnWithTheKeyboard)
{
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak));
    fs::create_symlink(pak, dir + "/resource.pak");
    std::vector<std::string> e = env();
    e.push_back("SDL_AUDIODRIVER=none-such"); // the sound device cannot be opened
    Program program(dir, e);
    ASSERT_TRUE(wait_for([&] { return read_file(dir + "/console.txt").find("\nd>") != std::string::npos; }, 10s));
    x("xdotool windowfocus --sync " + find_window("--name", "^Console Window"));
    type_line("run");
    std::string dialog;
    ASSERT_TRUE(wait_for(
        [&] {
            dialog = find_dialog();
            return !dialog.empty();
        },
        15s))
        << program.stderr_text();
    x("xdotool windowfocus --sync " + dialog);
    x("xdotool key alt+n");
    // The run goes on, silent, and the full-screen window has the keys again.
    EXPECT_TRUE(wait_for([&] { return lit_share(screenshot()) > 0.5; }, 15s));
    quit_by_prompt(program, 15s);
}

TEST_F(Desktop, MissingHelpIsToldInADialogAndTheConsoleGoesOn)
{
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak));
    fs::create_symlink(pak, dir + "/resource.pak");
    Program program(dir, env());
    const std::string dump = dir + "/console.txt";
    ASSERT_TRUE(wait_for([&] { return read_file(dump).find("\nd>") != std::string::npos; }, 10s));
    std::string console = find_window("--name", "^Console Window");
    x("xdotool windowfocus --sync " + console);
    type_line("help");
    std::string dialog;
    ASSERT_TRUE(wait_for(
        [&] {
            dialog = find_dialog();
            return !dialog.empty();
        },
        10s));
    x("xdotool windowfocus --sync " + dialog);
    press("Return");
    EXPECT_TRUE(wait_for([&] { return find_dialog().empty(); }, 5s));
    x("xdotool windowfocus --sync " + console);
    type_line("exit");
    EXPECT_EQ(program.wait_exit(10s), 0) << program.stderr_text();
}

// Installed, the program starts from a folder that holds neither file: the
// console comes up on the installed archive, credited to the project's own
// tools, and help opens the installed help text.
TEST_F(Desktop, InstalledProgramStartsFromAnotherFolder)
{
    const std::string prefix = install_into_temp_prefix();
    ASSERT_FALSE(prefix.empty());
    Program program(dir, env(), {}, prefix + "/bin/quintavel");
    const std::string dump = dir + "/console.txt";
    ASSERT_TRUE(wait_for([&] { return read_file(dump).find("\nd>") != std::string::npos; }, 10s))
        << program.stderr_text();
    EXPECT_EQ(read_file(dump).rfind("cQuintavel 3D engine demonstration", 0), 0u) << read_file(dump);
    EXPECT_NE(read_file(dump).find("\ncGraphics and sounds generated by Quintavel's own tools.\n"), std::string::npos)
        << read_file(dump);
    std::string console = find_window("--name", "^Console Window");
    x("xdotool windowfocus --sync " + console);
    type_line("help");
    EXPECT_TRUE(wait_for([&] { return !find_window("--name", "^Quintavel Help$").empty(); }, 10s));
    EXPECT_TRUE(find_dialog().empty()) << "no message about a missing help file";
    x("xdotool windowfocus --sync " + console);
    type_line("exit");
    EXPECT_EQ(program.wait_exit(10s), 0) << program.stderr_text();
}

TEST_F(Desktop, WithoutTheArchiveADialogSaysSoAndTheExitCodeIs1)
{
    Program program(dir, env());
    std::string dialog;
    ASSERT_TRUE(wait_for(
        [&] {
            dialog = find_dialog();
            return !dialog.empty();
        },
        15s))
        << program.stderr_text();
    EXPECT_NE(program.stderr_text().find("Unable to read RESOURCE.PAK header!"), std::string::npos);
    EXPECT_TRUE(find_window("--name", "^Console Window").empty());
    EXPECT_TRUE(program.running()) << "the dialog waits for the user";
    x("xdotool windowfocus --sync " + dialog);
    press("Return");
    EXPECT_EQ(program.wait_exit(10s), 1);
}

// Letters follow the keyboard's layout, the keypad's arrows with NumLock off
// are arrows: on a German keyboard the keypad's Right turns the view, and at
// the quit prompt the key labelled Z (where US keyboards have Y) does nothing
// while the one labelled Y ends the program.
TEST_F(Desktop, GermanLayoutKeypadArrowsAndTheKeyLabelledY)
{
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak));
    fs::create_symlink(pak, dir + "/resource.pak");
    ASSERT_EQ(access("/usr/bin/setxkbmap", X_OK), 0) << "setxkbmap is missing: run scripts/install-deps.sh";
    x("setxkbmap de");
    ASSERT_NE(x("setxkbmap -query").find("layout:     de"), std::string::npos) << x("setxkbmap -query");
    Program program(dir, env());
    ASSERT_TRUE(wait_for([&] { return read_file(dir + "/console.txt").find("\nd>") != std::string::npos; }, 10s))
        << program.stderr_text();
    x("xdotool windowfocus --sync " + find_window("--name", "^Console Window"));
    type_line("run");
    std::vector<uint8_t> idle;
    ASSERT_TRUE(wait_for_still_frame(lit_share, 30s, &idle)) << program.stderr_text();
    // The splash screens go within three seconds of the first frame.
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(wait_for_still_frame(lit_share, 10s, &idle)) << program.stderr_text();

    x("xdotool keydown KP_Right");
    std::this_thread::sleep_for(700ms);
    std::vector<uint8_t> turning = screenshot();
    x("xdotool keyup KP_Right");
    EXPECT_GT(changed_share(idle, turning), 0.25);

    press("Escape");
    std::this_thread::sleep_for(500ms);
    press("z");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program.running()) << "Z answered the prompt";
    press("y");
    EXPECT_EQ(program.wait_exit(15s), 0) << program.stderr_text();
}

// The command line with either driver: a level file in a window, at once.
// The window is an ordinary one of the frame's size; Alt+Enter switches to
// full screen and back; F11 writes the frame as a PNG file and shows nothing
// else (the software frame as a palette image); Escape and Y end the program
// with 0.
struct WindowCase {
    const char *driver;
    bool palette; // the screenshot is a palette image
};

void PrintTo(const WindowCase &c, std::ostream *out) { *out << c.driver; }

class DesktopWindow : public Desktop, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(DesktopWindow, CommandLineRunsALevelFileInAWindowWithFullScreenAndScreenshot)
{
    const WindowCase c = GetParam();
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak));
    fs::create_symlink(pak, dir + "/resource.pak");
    fs::copy_file(std::string(QV_BINARY_DIR) + "/level_0.bsp", dir + "/level_0.bsp");
    Program program(dir, env(!c.palette),
                    {"--map", "level_0.bsp", "--mode", "640x480", "--run", "--window", "--driver", c.driver});
    // The accelerated picture's lit vertices are darker than the software frame's.
    auto lit = [&](const std::vector<uint8_t> &rgb) { return c.palette ? lit_share(rgb) : any_light_share(rgb); };

    auto window_of = [&](const std::string &geometry) {
        std::stringstream ids(x("xdotool search --onlyvisible --class '^quintavel$'"));
        std::string id;
        while (std::getline(ids, id))
            if (x("xdotool getwindowgeometry " + id).find("Geometry: " + geometry) != std::string::npos)
                return id;
        return std::string();
    };
    std::string window;
    ASSERT_TRUE(wait_for(
        [&] {
            window = window_of("640x480");
            return !window.empty();
        },
        20s))
        << program.stderr_text();
    EXPECT_TRUE(find_window("--name", "^Console Window").empty()) << "no console with --run";
    EXPECT_TRUE(find_main_window().empty()) << "not full screen";

    // The level shows in the window once the splash screens are gone.
    auto window_shot = [&] {
        const std::string path = dir + "/window.rgb";
        x("import -window " + window + " -depth 8 rgb:" + path);
        std::string bytes = read_file(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(wait_for([&] { return lit(window_shot()) > 0.5; }, 30s)) << program.stderr_text();

    auto alt_enter = [&] {
        x("xdotool windowfocus --sync " + window);
        x("xdotool keydown alt");
        x("xdotool keydown Return");
        std::this_thread::sleep_for(150ms);
        x("xdotool keyup Return");
        x("xdotool keyup alt");
    };
    alt_enter();
    EXPECT_TRUE(wait_for([&] { return !find_main_window().empty(); }, 10s)) << "full screen after Alt+Enter";
    EXPECT_TRUE(wait_for([&] { return lit(screenshot()) > 0.5; }, 10s)) << "the frame fills the screen";
    alt_enter();
    EXPECT_TRUE(wait_for([&] { return find_main_window().empty() && !window_of("640x480").empty(); }, 10s))
        << "back in the window after Alt+Enter";

    // F11: quintavel-0000.png, the frame at its own size in its palette.
    x("xdotool windowfocus --sync " + window);
    press("F11");
    const std::string shot = dir + "/quintavel-0000.png";
    ASSERT_TRUE(wait_for([&] { return fs::exists(shot) && fs::file_size(shot) > 0; }, 10s)) << program.stderr_text();
    std::this_thread::sleep_for(300ms);
    std::string bytes = read_file(shot);
    DecodedPng png = decode_png(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 640u);
    EXPECT_EQ(png.height, 480u);
    EXPECT_EQ(png.palette, c.palette);
    EXPECT_GT(lit(png.rgb), 0.5);
    press("F11");
    EXPECT_TRUE(wait_for([&] { return fs::exists(dir + "/quintavel-0001.png"); }, 10s)) << "the next free number";

    x("xdotool windowfocus --sync " + window);
    quit_by_prompt(program, 20s);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DesktopWindow,
                         ::testing::Values(WindowCase{"software", true}, WindowCase{"accelerated", false}),
                         [](const ::testing::TestParamInfo<WindowCase> &info) {
                             return std::string(info.param.driver);
                         });

// Asked for help, the version or given a bad option, the program answers
// without opening any window: usage on stdout and 0, or on stderr and 2.
TEST(QuintavelCommandLine, HelpVersionAndBadOptionsNeedNoDisplay)
{
    const std::string exe = std::string(QV_BINARY_DIR) + "/quintavel";
    const std::string err = temp_path("stderr.txt");
    const struct {
        const char *args;
        int status;
        const char *out, *err;
    } cases[] = {
        {"--help", 0, "usage: quintavel [OPTIONS]", ""},
        {"--version", 0, "quintavel ", ""},
        {"--mode 123x45", 2, "", "quintavel: --mode: no screen mode 123x45\nusage: quintavel [OPTIONS]"},
        {"--bogus", 2, "", "usage: quintavel [OPTIONS]"},
        {"level_0.bsp", 2, "", "unexpected argument"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun r = run_command("env -u DISPLAY " + exe + " " + c.args + " 2>" + err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(read_file(err).find(c.err), std::string::npos) << read_file(err);
        if (c.status != 0) {
            EXPECT_TRUE(r.out.empty());
        }
    }
    EXPECT_NE(run_command(exe + " --help").out.find("--window"), std::string::npos);
}

// Where the program is when a signal comes: the console, the run, the run's
// quit prompt, the sound question's dialog.
enum SignalPhase { IN_CONSOLE, IN_RUN, IN_PROMPT, IN_DIALOG };
struct SignalCase {
    int sig;
    SignalPhase phase;
};

std::string describe(const SignalCase &c)
{
    const char *sig = c.sig == SIGINT ? "SIGINT" : c.sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    const char *phase[] = {"Console", "Run", "QuitPrompt", "SoundDialog"};
    return std::string(sig) + "In" + phase[c.phase];
}

void PrintTo(const SignalCase &c, std::ostream *out) { *out << describe(c); }

std::string signal_case_name(const ::testing::TestParamInfo<SignalCase> &info) { return describe(info.param); }

class DesktopSignal : public Desktop, public ::testing::WithParamInterface<SignalCase> {};

// The signal ends the program at once, by that signal (a shell reports
// 128 + its number), with no window of it left and no process of it running.
TEST_P(DesktopSignal, EndsTheProgramAtOnce)
{
    const SignalCase c = GetParam();
    std::string pak = std::string(QV_BINARY_DIR) + "/resource.pak";
    ASSERT_TRUE(fs::exists(pak));
    fs::create_symlink(pak, dir + "/resource.pak");
    std::vector<std::string> e = env();
    if (c.phase == IN_DIALOG)
        e.push_back("SDL_AUDIODRIVER=none-such"); // the sound device cannot be opened
    Program program(dir, e);
    const pid_t group = program.pid;
    ASSERT_TRUE(wait_for([&] { return read_file(dir + "/console.txt").find("\nd>") != std::string::npos; }, 10s))
        << program.stderr_text();

    if (c.phase != IN_CONSOLE) {
        x("xdotool windowfocus --sync " + find_window("--name", "^Console Window"));
        type_line("run");
    }
    std::vector<uint8_t> idle;
    if (c.phase == IN_RUN || c.phase == IN_PROMPT) {
        ASSERT_TRUE(wait_for_still_frame(lit_share, 30s, &idle)) << program.stderr_text();
    }
    if (c.phase == IN_PROMPT) {
        press("Escape");
        std::this_thread::sleep_for(500ms);
    }
    if (c.phase == IN_DIALOG) {
        ASSERT_TRUE(wait_for([&] { return !find_dialog().empty(); }, 15s)) << program.stderr_text();
    }
    ASSERT_TRUE(program.running()) << program.stderr_text();

    ASSERT_EQ(kill(program.pid, c.sig), 0);
    EXPECT_EQ(program.wait_signal(10s), c.sig) << program.stderr_text();
    EXPECT_TRUE(wait_for(
        [&] {
            return find_window("--name", "^Console Window").empty() && find_main_window().empty() &&
                   find_dialog().empty();
        },
        5s));
    EXPECT_EQ(kill(-group, 0), -1) << "a process of the program is still running";
}

INSTANTIATE_TEST_SUITE_P(Signals, DesktopSignal,
                         ::testing::Values(SignalCase{SIGINT, IN_CONSOLE}, SignalCase{SIGTERM, IN_CONSOLE},
                                           SignalCase{SIGHUP, IN_CONSOLE}, SignalCase{SIGINT, IN_RUN},
                                           SignalCase{SIGTERM, IN_RUN}, SignalCase{SIGHUP, IN_RUN},
                                           SignalCase{SIGTERM, IN_PROMPT}, SignalCase{SIGINT, IN_DIALOG}),
                         signal_case_name);

} // namespace
