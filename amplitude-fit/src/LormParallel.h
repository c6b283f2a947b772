// The one way this library runs per-event work on ROOT's implicit-MT pool.
//
// ROOT's pool (TBB) is not built with ThreadSanitizer, so under TSan the hand-over of work
// between the calling thread and the pool workers is invisible and every task looks as if it
// raced with the caller. The pool does order them: whatever the caller wrote before the
// parallel call is visible to each task, and each task has finished when the call returns.
// Those two orderings are declared to TSan here, and only in a TSan build; races between
// tasks, or between two callers, stay visible.
//
// The pool call itself (runOnPool, LormParallel.cxx) is ROOT's code and is compiled the way
// ROOT is, without TSan: the closures ROOT builds around a task on the caller's stack are
// then no more visible to TSan than the rest of the pool, and every access TSan does see is
// ours, before the declared release or after the declared acquire.
#ifndef LORM_PARALLEL_H
#define LORM_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "TROOT.h"

#if defined(__SANITIZE_THREAD__)
#define LORM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LORM_TSAN 1
#endif
#endif

#ifdef LORM_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace LormParallel {

// Happens-before edges of one fork-join call, keyed by two addresses of its own: one for
// the caller-to-task edge and one for the task-to-caller edge, so a task never acquires
// what another task released.
class ForkJoinOrder {
public:
#ifdef LORM_TSAN
   void fork() { __tsan_release(&_fork); }
   void taskStart() { __tsan_acquire(&_fork); }
   void taskEnd() { __tsan_release(&_join); }
   void join() { __tsan_acquire(&_join); }

private:
   char _fork = 0;
   char _join = 0;
#else
   void fork() {}
   void taskStart() {}
   void taskEnd() {}
   void join() {}
#endif
};

// The number of pieces of `chunk` events that cover n events; piece c holds the events
// [c chunk, min(n, (c + 1) chunk)).
constexpr std::size_t chunksOf(std::size_t n, std::size_t chunk)
{
   return (n + chunk - 1) / chunk;
}

// Runs task(context, i) for every i in [0, n) on ROOT's pool and returns when all are done.
void runOnPool(std::size_t n, void (*task)(void *context, unsigned i), void *context);
// The number of threads of ROOT's pool (1 without implicit multithreading).
unsigned poolThreads();

// Runs f(i) for every i in [0, n): on ROOT's pool when the user enabled implicit
// multithreading and there is more than one piece, otherwise in order on this thread.
//
// The pool gets one task per thread, not one per piece: each task takes the next piece
// not yet taken until none is left. A pass of a few dozen pieces (the data of a fit) then
// costs a handful of hand-overs instead of one per piece, and a thread that starts late
// finds its share done by the others. Which thread runs a piece never matters to the
// caller: every piece writes its own results.
template <class F>
void forEach(std::size_t n, F &&f)
{
   if (n > 1 && ROOT::IsImplicitMTEnabled()) {
      struct Job {
         Job(std::remove_reference_t<F> *f, std::size_t n) : f(f), n(n) {}
         std::remove_reference_t<F> *f;
         std::size_t n;
         std::atomic<std::size_t> next{0};
         ForkJoinOrder order;
      } job(&f, n);
      job.order.fork();
      // A task reads nothing of the job before it has acquired the caller's writes.
      runOnPool(
         std::min<std::size_t>(n, poolThreads()),
         [](void *context, unsigned) {
            Job &j = *static_cast<Job *>(context);
            j.order.taskStart();
            for (std::size_t i; (i = j.next.fetch_add(1, std::memory_order_relaxed)) < j.n;)
               (*j.f)(i);
            j.order.taskEnd();
         },
         &job);
      job.order.join();
   } else {
      for (std::size_t i = 0; i < n; i++)
         f(i);
   }
}

} // namespace LormParallel

#endif
