// Tagged pool with leak accounting: every allocation carries its tag and is counted until freed.
#pragma once
#include "../kit/wdm.h"
#include <map>
#include <mutex>
#include <unordered_map>

namespace host {

class TaggedPool {
 public:
  void* Allocate(POOL_TYPE type, size_t bytes, ULONG tag);
  void Free(void* p, ULONG tag);
  size_t Outstanding(ULONG tag) const;  // live allocations with this tag
  size_t OutstandingAll() const;
  size_t PagedOutstanding(ULONG tag) const;
  // The allocation of `tag` that follows `skip` successful ones fails (once).
  void FailAfter(ULONG tag, int skip);
  size_t WrongTagFrees() const { return m_WrongTagFrees; }

 private:
  struct Block {
    ULONG tag;
    POOL_TYPE type;
  };
  mutable std::mutex m_Lock;
  std::unordered_map<void*, Block> m_Blocks;
  std::map<ULONG, int> m_Fail;
  size_t m_WrongTagFrees = 0;
};

}  // namespace host
