#include "platform/consoleWait.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace platform {

namespace {

std::atomic<int> caught{0};
std::atomic<bool> lineRead{false};
std::atomic<bool> readerStarted{false};

void noteSignal(int signal) {
    caught.store(signal);
    std::signal(signal, noteSignal);
}

} // namespace

void catchStopSignals() {
    std::signal(SIGINT, noteSignal);
    std::signal(SIGTERM, noteSignal);
}

int stopSignalCaught() {
    return caught.load();
}

bool inputLineOrEnd(int ms) {
    // A console read cannot wait with a time-out: a thread of its own reads
    // one line and tells.
    if (!readerStarted.exchange(true))
        std::thread([] {
            int c;
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
            lineRead.store(true);
        }).detach();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!lineRead.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return lineRead.load();
}

} // namespace platform
