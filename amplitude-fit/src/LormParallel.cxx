#include "LormParallel.h"

#include <algorithm>

#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"

// In a ThreadSanitizer build this file is compiled without instrumentation, like ROOT
// itself (see LormParallel.h): TThreadExecutor's inline templates are part of the pool.
void LormParallel::runOnPool(std::size_t n, void (*task)(void *, unsigned), void *context)
{
   ROOT::TThreadExecutor pool;
   pool.Foreach([task, context](unsigned i) { task(context, i); }, ROOT::TSeq<unsigned>(static_cast<unsigned>(n)));
}

unsigned LormParallel::poolThreads()
{
   return ROOT::IsImplicitMTEnabled() ? std::max(1u, ROOT::GetThreadPoolSize()) : 1u;
}
