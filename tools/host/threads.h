// Thread identity for a strict host: which thread is the audio thread, and a host that
// moves process to a different thread every block.
#pragma once

#include <functional>
#include <future>
#include <thread>

namespace zh {

// [thread-safe] True on a thread that currently runs the plug-in's audio-thread calls
// (inside an AudioScope, e.g. in AudioThread::run).
bool onAudioThread();

// Marks the calling thread as the audio thread while it lives.
struct AudioScope {
    AudioScope();
    ~AudioScope();
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;
    bool saved;
};

// Runs each job on a new thread of its own, marked as the audio thread, and waits for it. The
// thread of the previous job is kept alive until the next one has run, so consecutive jobs
// never share a thread id: process sees a different thread every block.
struct AudioThread {
    AudioThread() = default;
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // [main-thread] Runs job on a fresh audio thread and returns when it has finished.
    void run(const std::function<void()>& job);

    int runs = 0;
    int changes = 0;       // jobs that ran on another thread than the job before them
    std::thread::id last;  // the thread of the last job

private:
    std::thread prev;
    std::promise<void> prevRelease;
};

}  // namespace zh
