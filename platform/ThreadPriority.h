#pragma once

#include <pthread.h>
#include <sched.h>

// Puts the calling thread in the real-time round-robin class at `priority` above the class's lowest,
// so that a frame clock keeps its deadlines while every core is busy with ordinary work. Answers
// false, changing nothing, where the system does not allow it (no CAP_SYS_NICE, RLIMIT_RTPRIO 0).
inline bool raiseCurrentThreadToRealTime(int priority) {
  sched_param parameters{};
  parameters.sched_priority = sched_get_priority_min(SCHED_RR) + priority;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
}
