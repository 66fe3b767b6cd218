// Audio-thread marking and a process thread that changes every block.
#include "tools/host/threads.h"

#include <utility>

namespace zh {
namespace {
thread_local bool audioThread = false;
}  // namespace

bool onAudioThread() { return audioThread; }

AudioScope::AudioScope() : saved(audioThread) { audioThread = true; }
AudioScope::~AudioScope() { audioThread = saved; }

AudioThread::~AudioThread() {
    if (prev.joinable()) {
        prevRelease.set_value();
        prev.join();
    }
}

void AudioThread::run(const std::function<void()>& job) {
    std::promise<void> done, release;
    std::future<void> finished = done.get_future();
    std::thread::id id;
    std::thread t([&, held = release.get_future()]() mutable {
        {
            AudioScope scope;
            id = std::this_thread::get_id();
            job();
        }
        done.set_value();
        held.wait();  // stays alive (keeping its id taken) until the next job has run
    });
    finished.wait();
    if (prev.joinable()) {
        prevRelease.set_value();
        prev.join();
    }
    prev = std::move(t);
    prevRelease = std::move(release);
    if (runs > 0 && id != last) ++changes;
    last = id;
    ++runs;
}

}  // namespace zh
