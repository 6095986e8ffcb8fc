// What the CUPS scheduler says about a queue and its jobs. Qt's CUPS engine
// reports nothing when the scheduler refuses a job, so printing asks here.
#pragma once

#include <string>

namespace cupsqueue {

// Whether the queue exists and takes jobs (a queue stopped with cupsreject does not).
bool acceptsJobs(const std::string& queue);

// The newest job the queue has had, whatever its state; 0 when none.
int newestJob(const std::string& queue);

// Whether a job newer than `after` with this title ended canceled or aborted:
// the scheduler made the job but printed nothing of it.
bool jobEndedUnprinted(const std::string& queue, int after, const std::string& title);

// Whether the scheduler took the job last submitted through libcups on this
// thread: Qt's CUPS engine submits as its painter ends and leaves the answer
// in libcups' status for the thread, which the next libcups call replaces.
bool lastJobTaken();

}  // namespace cupsqueue
