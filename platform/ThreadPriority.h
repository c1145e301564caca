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

// New threads take their creator's scheduling: a worker thread calls this first, so that threads a
// real-time thread starts (and the decoders' threads they start in turn) run at ordinary priority.
inline void dropCurrentThreadToOrdinaryPriority() {
  int policy = SCHED_OTHER;
  sched_param parameters{};
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return;
  if (policy != SCHED_FIFO && policy != SCHED_RR) return;
  parameters.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
}
