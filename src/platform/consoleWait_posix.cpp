#include "platform/consoleWait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<int> caught{0};

void noteSignal(int signal) {
    caught.store(signal);
}

} // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int stopSignalCaught() {
    return caught.load();
}

bool inputLineOrEnd(int ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, ms);
    if (ready <= 0)
        return false; // nothing yet, or a signal came (the caller looks)
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL))
        if (!(input.revents & POLLIN))
            return true;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0)
        return n == 0 || errno != EINTR; // the end of input, or input that cannot be read
    for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == '\n')
            return true;
    return false;
}

} // namespace platform
