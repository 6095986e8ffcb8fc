/*
 * Hands out heap blocks with malloc and records each live one with its tag and pool type under one
 * mutex, so the counting methods can report leaks by tag. Free checks that a block is known and
 * that its tag matches. FailAfter arms a one-time failure for one tag.
 */
#include "pool.h"
#include <cstdio>
#include <cstdlib>

namespace host {

void* TaggedPool::Allocate(POOL_TYPE type, size_t bytes, ULONG tag) {
  std::lock_guard<std::mutex> g(m_Lock);
  auto f = m_Fail.find(tag);
  // The countdown is decremented after the test. With skip 2, the first two allocations take it to
  // 1 and then 0 and succeed; the third sees 0, removes the entry and returns null.
  if (f != m_Fail.end() && f->second-- == 0) {
    m_Fail.erase(f);
    return nullptr;
  }
  // A zero-byte request still gets its own pointer, so it can be recorded and freed like any other
  // block.
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) m_Blocks[p] = {tag, type};
  return p;
}

void TaggedPool::Free(void* p, ULONG tag) {
  if (!p) return;
  std::lock_guard<std::mutex> g(m_Lock);
  auto it = m_Blocks.find(p);
  if (it == m_Blocks.end()) {
    std::fprintf(stderr, "pool: free of a block not from the pool\n");
    std::abort();
  }
  // A zero tag skips the check. A mismatch is only counted, and the block is still freed.
  if (tag && it->second.tag != tag) ++m_WrongTagFrees;
  m_Blocks.erase(it);
  std::free(p);
}

size_t TaggedPool::Outstanding(ULONG tag) const {
  std::lock_guard<std::mutex> g(m_Lock);
  size_t n = 0;
  for (auto& [p, b] : m_Blocks) n += b.tag == tag;
  return n;
}

size_t TaggedPool::PagedOutstanding(ULONG tag) const {
  std::lock_guard<std::mutex> g(m_Lock);
  size_t n = 0;
  for (auto& [p, b] : m_Blocks) n += b.tag == tag && b.type == PagedPool;
  return n;
}

size_t TaggedPool::OutstandingAll() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Blocks.size();
}

void TaggedPool::FailAfter(ULONG tag, int skip) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Fail[tag] = skip;
}

}  // namespace host
