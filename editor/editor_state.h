// The editor's part of an instance: its window, the display connection, the host timer, the
// status line and the plot job. Made and freed with the instance (entry/), held through
// Plugin::ed; the shell never looks inside.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "abi/clap.h"
#include "amp/core.h"

struct _XDisplay;

namespace kgui {

struct Gui;

// The background job that builds the plot's cores (editor/plot_job.cpp). core, pre and rate are
// the main thread's; the job's thread hands newly built cores over in newCore, newPre and
// newRate under m, and stop cancels it.
struct PlotJob {
    std::unique_ptr<zel::Core> core;
    std::unique_ptr<zel::Core> pre;
    double rate = 0.0;
    std::thread thread;
    std::atomic<bool> busy{false};
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::unique_ptr<zel::Core> newCore;
    std::unique_ptr<zel::Core> newPre;
    double newRate = 0.0;
};

// [main-thread] Everything here belongs to the host's main thread (the "clap.gui" functions, the
// timer, the instance's destruction); gui and display are used under editM.
struct EditorState {
    Gui* gui = nullptr;
    _XDisplay* display = nullptr;
    uint32_t timerId = CLAP_INVALID_ID;
    std::recursive_mutex editM;
    double width = 1200.0;
    double height = 0.0;
    std::string statusTail;
    int32_t statusCount = 0;
    std::string status;
    PlotJob plot;
};

}  // namespace kgui
