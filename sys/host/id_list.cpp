#include "id_list.h"
#include <cstdio>
#include <sstream>

namespace host {

namespace {
uint32_t Key(uint16_t vid, uint16_t pid) { return uint32_t(vid) << 16 | pid; }

std::set<uint32_t> Parse(const std::string& text) {
  std::set<uint32_t> ids;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    for (size_t p = 0; (p = line.find_first_of(",;")) != std::string::npos;) line[p] = ' ';
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      unsigned vid = 0, pid = 0;
      char colon = 0, extra = 0;
      if (std::sscanf(w.c_str(), "%4x%c%4x%c", &vid, &colon, &pid, &extra) == 3 && colon == ':')
        ids.insert(Key(static_cast<uint16_t>(vid), static_cast<uint16_t>(pid)));
    }
  }
  return ids;
}
}  // namespace

void IdList::Lock::unlock() {
  mutex.unlock();
  // What the hook reads takes the lock again; that release is not looked at twice.
  thread_local bool inHook = false;
  if (released && !inHook) {
    inHook = true;
    released();
    inHook = false;
  }
}

void IdList::Add(uint16_t vid, uint16_t pid) {
  std::lock_guard<Lock> g(m_Lock);
  m_Ids.insert(Key(vid, pid));
}

size_t IdList::Replace(const std::string& text) {
  std::set<uint32_t> ids = Parse(text);
  const size_t n = ids.size();
  std::lock_guard<Lock> g(m_Lock);
  m_Ids.swap(ids);  // at once: a device arriving meanwhile sees the old list or the new one
  return n;
}

bool IdList::Contains(uint16_t vid, uint16_t pid) const {
  std::lock_guard<Lock> g(m_Lock);
  return m_Ids.count(Key(vid, pid)) != 0;
}

}  // namespace host
