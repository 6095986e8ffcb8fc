/*
 * Keeps one lazily built Shared in a static; resetShared() replaces it with a fresh one.
 */
#include "Shared.h"

namespace {
std::unique_ptr<Shared>& instance() {
  static std::unique_ptr<Shared> s = std::make_unique<Shared>();
  return s;
}
}  // namespace

Shared& shared() { return *instance(); }
void resetShared() { instance() = std::make_unique<Shared>(); }
