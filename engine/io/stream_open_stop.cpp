/*
 * Holds one stop test and its argument in thread-local variables, so threads opening streams at
 * once need no lock.
 */
#include "engine/io/stream_open_stop.h"

namespace {

thread_local StreamStopTest t_stop = nullptr;
thread_local void* t_stop_arg = nullptr;

}  // namespace

void StreamSetOpenStop(StreamStopTest stop, void* arg) {
    t_stop = stop;
    t_stop_arg = stop ? arg : nullptr;
}

bool StreamOpenStopped() {
    return t_stop && t_stop(t_stop_arg);
}

void StreamGetOpenStop(StreamStopTest* stop, void** arg) {
    *stop = t_stop;
    *arg = t_stop_arg;
}
