// SPDX-License-Identifier: GPL-3.0-or-later
// The worker count follows the CPUs the process may use, not the machine's.
#include "platform/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

// A thread restricted to one CPU (as `taskset -c N` restricts a process) counts one.
TEST(UsableCpus, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableCpus(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  for (int allowed : {1, 2}) {
    SCOPED_TRACE(allowed);
    int counted = 0;
    std::thread restricted([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      int added = 0;
      for (int cpu = first; cpu < CPU_SETSIZE && added < allowed; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &some);
          ++added;
        }
      }
      if (sched_setaffinity(0, sizeof some, &some) == 0) counted = UsableCpus();
    });
    restricted.join();
    EXPECT_EQ(counted, std::min(allowed, CPU_COUNT(&all)));
  }
}

}  // namespace
