// Root opens any file whatever its mode; a test that needs a file this process
// cannot read or write takes that power away from its own thread (and the
// threads it starts later) for as long as the guard lives.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

// The capabilities that let root past a file's mode.
constexpr __u32 kFileAccessOverride = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride() {
    if (syscall(SYS_capget, &head_, kept_) != 0) return;
    __user_cap_data_struct less[2] = {kept_[0], kept_[1]};
    less[0].effective &= ~kFileAccessOverride;
    dropped_ = syscall(SYS_capset, &head_, less) == 0;
  }
  ~WithoutFileAccessOverride() {
    if (dropped_) syscall(SYS_capset, &head_, kept_);
  }
  bool Dropped() const { return dropped_; }
  WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
  WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

 private:
  __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct kept_[2] = {};
  bool dropped_ = false;
};

// access(2) answers for root with every capability the thread may take up
// again, so the guard above does not reach it. This runs `work` on a thread of
// its own that gives the override up for good; capabilities belong to each
// thread, so the rest of the test keeps them. False when they could not be
// given up (and `work` did not run).
inline bool runWithoutFileAccessOverride(const std::function<void()>& work) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &head, caps) != 0) return;
    caps[0].effective &= ~kFileAccessOverride;
    caps[0].permitted &= ~kFileAccessOverride;
    caps[0].inheritable &= ~kFileAccessOverride;
    if (syscall(SYS_capset, &head, caps) != 0) return;
    dropped = true;
    work();
  }).join();
  return dropped;
}
