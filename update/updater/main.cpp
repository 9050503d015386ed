// The updater: replaces the console's program file with the downloaded one and starts it.
// Command line: the program file's name. It shows nothing and goes on past every failure.

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto DeleteTimeout = std::chrono::seconds(5);
constexpr auto RenameTimeout = std::chrono::seconds(2);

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

// The arguments joined as one command line.
std::string commandLine(int argc, char *argv[])
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return trimmedBlanks(line);
}

fs::path ownFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error) : self.parent_path();
}

// Starts the program in its folder without a shell and without waiting for it.
void start(const fs::path &program)
{
    const pid_t child = ::fork();
    if (child != 0)
        return;
    ::setsid();
    if (::chdir(program.parent_path().c_str()) == 0) {
        const std::string path = program.string();
        char *const arguments[] = {const_cast<char *>(path.c_str()), nullptr};
        ::execv(path.c_str(), arguments);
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
    const std::string name = commandLine(argc, argv);
    // The name is a file of the updater's own folder, never a path elsewhere.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return 0;

    const fs::path folder = ownFolder();
    const fs::path newFile = folder / (name + ".newver");
    const fs::path oldFile = folder / name;
    std::error_code error;

    if (!present(newFile)) {
        start(oldFile);
        return 0;
    }

    // The console may still be ending and hold its file.
    const auto deleteStart = Clock::now();
    fs::remove(oldFile, error);
    letEventsRun();
    while (present(oldFile)) {
        if (Clock::now() - deleteStart > DeleteTimeout)
            return 0;
        fs::remove(oldFile, error);
        letEventsRun();
    }

    fs::rename(newFile, oldFile, error);
    letEventsRun();
    const auto renameStart = Clock::now();
    while (!present(oldFile)) {
        if (Clock::now() - renameStart > RenameTimeout)
            return 0;
        letEventsRun();
    }

    makeRunnable(oldFile);
    start(oldFile);
    return 0;
}
