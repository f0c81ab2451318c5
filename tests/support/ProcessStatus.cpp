/*
 * Answers questions about other processes by reading their text files under /proc afresh on each
 * call, so an answer is a snapshot that may be out of date at once. processStatus parses the stat
 * line, and hasEnded and childrenOf decide from its state and parent; workerWaitsInItsLooper and
 * mapsFile read other files of the process. Nothing is kept between calls.
 */
#include "support/ProcessStatus.h"

#include <sys/syscall.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {

ProcessStatus processStatus(pid_t pid) {
    // "pid (comm) state ppid ...": the command may hold spaces, so read after the last ')'.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // For "7 (a) b) S 1" the last ')' leaves " S 1", so state is 'S' and parent 1.
    const size_t close = stat.rfind(')');
    ProcessStatus status;
    if (close == std::string::npos) return status;
    std::istringstream rest(stat.substr(close + 1));
    rest >> status.state >> status.parent;
    return status;
}

namespace {

// The guards are needed because not every architecture or set of kernel headers defines these
// numbers; arm64 has no epoll_wait.
bool isEpollWait(long number) {
#ifdef SYS_epoll_wait
    if (number == SYS_epoll_wait) return true;
#endif
#ifdef SYS_epoll_pwait2
    if (number == SYS_epoll_pwait2) return true;
#endif
    return number == SYS_epoll_pwait;
}

}  // namespace

bool workerWaitsInItsLooper(pid_t pid) {
    // The worker's name, "ZuDiagnoseService", cut to the kernel's 15 bytes.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(tasks, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string task = it->path().string();
        if (readFile(task + "/comm") != "ZuDiagnoseServi\n") continue;
        long number = -1;
        // A thread on the CPU reads as "running" here: the extraction fails and the answer is
        // false.
        std::istringstream(readFile(task + "/syscall")) >> number;
        return isEpollWait(number);
    }
    return false;
}

bool hasEnded(pid_t pid) {
    const char state = processStatus(pid).state;
    return state == 0 || state == 'Z' || state == 'X';
}

std::vector<pid_t> childrenOf(pid_t parent, Children which) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const ProcessStatus status = processStatus(pid);
        // A process may end between the listing and this read; its state is then 0.
        if (status.parent != parent || status.state == 0) continue;
        // Both sides true picks the zombies, both false the rest.
        if ((status.state == 'Z') == (which == Children::kZombies)) children.push_back(pid);
    }
    return children;
}

bool mapsFile(pid_t pid, const std::string& path) {
    // Each line ends with the path of what it maps, " (deleted)" added once it is unlinked.
    std::istringstream maps(readFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        // The path starts at its first slash, so spaces inside it are kept.
        const size_t at = line.find(" /");
        if (at == std::string::npos) continue;
        const std::string mapped = line.substr(line.find_first_not_of(' ', at));
        if (mapped == path || mapped == path + " (deleted)") return true;
    }
    return false;
}

}  // namespace testing
}  // namespace android
