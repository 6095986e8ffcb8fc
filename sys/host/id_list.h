// The vendor/product ids the driver is bound to. The program reads the list again from its file
// at every search while devices arrive on the Plug and Play thread, so it only ever changes
// whole: a reader sees the old list or the new one, never a part of either.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace host {

class IdList {
 public:
  void Add(uint16_t vid, uint16_t pid);
  // Replaces the list with the lines "vvvv:pppp" (hexadecimal) of text, '#' starting a comment;
  // returns the ids read.
  size_t Replace(const std::string& text);
  bool Contains(uint16_t vid, uint16_t pid) const;

  // Runs on the thread that lets go of the list's lock, each time it does, before that thread
  // can take it again: it sees every state another thread could read. For tests; set it while
  // no other thread uses the list.
  void SetReleasedHook(std::function<void()> hook) { m_Lock.released = std::move(hook); }

 private:
  struct Lock {
    void lock() { mutex.lock(); }
    void unlock();
    std::mutex mutex;
    std::function<void()> released;
  };
  mutable Lock m_Lock;
  std::set<uint32_t> m_Ids;
};

}  // namespace host
