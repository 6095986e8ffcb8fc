/*
 * Asks the CUPS scheduler, over the default connection, about one queue: whether it takes jobs,
 * its highest job id, and whether a titled job newer than a given id was canceled or aborted. Each
 * query first splits the Qt printer name into destination and instance. The job queries fetch the
 * full job list, completed jobs included, and free it after the walk.
 */
#include "CupsQueue.h"

#include <cups/cups.h>

#include <cstring>
#include <functional>

namespace cupsqueue {

namespace {

// A Qt printer name is a destination, with an instance after a "/".
struct Destination {
  std::string name, instance;
  explicit Destination(const std::string& queue) {
    const auto slash = queue.find('/');
    name = queue.substr(0, slash);
    if (slash != std::string::npos) instance = queue.substr(slash + 1);
  }
};

// Runs `visit` on every job the queue has had, completed ones included.
void eachJob(const std::string& queue, const std::function<void(const cups_job_t&)>& visit) {
  const Destination d(queue);
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, d.name.c_str(), 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < n; ++i) visit(jobs[i]);
  cupsFreeJobs(n, jobs);
}

}  // namespace

bool acceptsJobs(const std::string& queue) {
  const Destination d(queue);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, d.name.c_str(), d.instance.empty() ? nullptr : d.instance.c_str());
  if (!dest) return false;
  const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  // A missing attribute counts as accepting; only the exact text "false" refuses.
  const bool yes = !accepting || std::strcmp(accepting, "false") != 0;
  cupsFreeDests(1, dest);
  return yes;
}

int newestJob(const std::string& queue) {
  int newest = 0;
  eachJob(queue, [&](const cups_job_t& j) { newest = std::max(newest, j.id); });
  return newest;
}

bool jobEndedUnprinted(const std::string& queue, int after, const std::string& title) {
  bool unprinted = false;
  eachJob(queue, [&](const cups_job_t& j) {
    // A job with no title never matches, and ids up to `after` are the ones that existed before.
    const bool ours = j.id > after && j.title && title == j.title;
    unprinted |= ours && (j.state == IPP_JSTATE_CANCELED || j.state == IPP_JSTATE_ABORTED);
  });
  return unprinted;
}

bool lastJobTaken() { return cupsLastError() <= IPP_STATUS_OK_CONFLICTING; }

}  // namespace cupsqueue
