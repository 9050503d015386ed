// The updater: waits for the console to end, replaces the console's program file with the
// downloaded one and starts it as the console was started. It shows nothing.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The console ends within seconds of its quit command; one that does not is left alone, and
// the next start of the console repeats the hand-off.
constexpr auto EndTimeout = std::chrono::seconds(60);

// Gives the console, which may still be ending, a moment between two tries.
void letEventsRun()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string trimmedBlanks(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// What the console asks for: "NAME [--wait PID] [--program PATH] [-- ARGUMENT...]". NAME is
// the program file's name; PID the console that is ending; PATH the program file that ran
// (by default NAME in the updater's folder); the arguments are those of the new start.
struct Request
{
    std::string name;
    pid_t waitFor = 0;
    std::string program;
    std::vector<std::string> arguments;
};

Request parse(int argc, char *argv[])
{
    Request request;
    int i = 1;
    // The name: everything before the first option, joined as one command line.
    std::string line;
    for (; i < argc && std::string(argv[i]).rfind("--", 0) != 0; ++i) {
        if (!line.empty())
            line += ' ';
        line += argv[i];
    }
    request.name = trimmedBlanks(line);
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            request.arguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc)
            return {};
        const std::string value = argv[++i];
        if (option == "--wait")
            request.waitFor = pid_t(std::strtol(value.c_str(), nullptr, 10));
        else if (option == "--program")
            request.program = value;
        else
            return {};
    }
    return request;
}

// True once the process has ended (a zombie has ended too).
bool ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    return field == "Z";
}

fs::path ownFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error) : self.parent_path();
}

// Starts the program with its arguments in `folder`, without a shell and without waiting.
void start(const fs::path &program,
           const std::vector<std::string> &arguments,
           const fs::path &folder)
{
    const pid_t child = ::fork();
    if (child != 0)
        return;
    ::setsid();
    if (::chdir(folder.c_str()) == 0) {
        const std::string path = program.string();
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
    }
    ::_exit(127);
}

// A downloaded file arrives without the right to run; give it to whoever may read it.
void makeRunnable(const fs::path &file)
{
    std::error_code error;
    const fs::perms mode = fs::status(file, error).permissions();
    if (error)
        return;
    fs::perms run = fs::perms::none;
    if ((mode & fs::perms::owner_read) != fs::perms::none)
        run |= fs::perms::owner_exec;
    if ((mode & fs::perms::group_read) != fs::perms::none)
        run |= fs::perms::group_exec;
    if ((mode & fs::perms::others_read) != fs::perms::none)
        run |= fs::perms::others_exec;
    fs::permissions(file, run, fs::perm_options::add, error);
}

bool present(const fs::path &file)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(file, error));
}

} // namespace

int main(int argc, char *argv[])
{
    const Request request = parse(argc, argv);
    const std::string &name = request.name;
    // The name is a file of the updater's own folder, never a path elsewhere.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return 0;
    const fs::path folder = ownFolder();
    const fs::path newFile = folder / (name + ".newver");
    const fs::path oldFile = request.program.empty() ? folder / name : fs::path(request.program);
    if (!oldFile.is_absolute())
        return 0;

    // The console is ending; it must be gone before its successor starts.
    if (request.waitFor > 0) {
        const auto waitStart = Clock::now();
        while (!ended(request.waitFor)) {
            if (Clock::now() - waitStart > EndTimeout)
                return 0;
            letEventsRun();
        }
    }

    if (!present(newFile)) {
        start(oldFile, request.arguments, folder);
        return 0;
    }

    // The new file takes the old one's place in one step, with the old one's permissions,
    // so a program file is there at every moment.
    std::error_code error;
    const fs::perms oldMode = fs::status(oldFile, error).permissions();
    const bool keepMode = !error && fs::is_regular_file(oldFile, error);
    const fs::path staged = oldFile.parent_path() / ("." + oldFile.filename().string() + ".update");
    fs::remove(staged, error);
    if (!fs::copy_file(newFile, staged, error)) {
        fs::remove(staged, error);
        return 0;
    }
    if (keepMode)
        fs::permissions(staged, oldMode, error);
    else
        makeRunnable(staged);
    fs::rename(staged, oldFile, error);
    if (error) {
        fs::remove(staged, error);
        return 0;
    }
    fs::remove(newFile, error);

    start(oldFile, request.arguments, folder);
    return 0;
}
