#include "server/worker_shares.h"

namespace orvane::server {

std::shared_ptr<WorkerShares> WorkerShares::New(Post post, std::size_t share) {
  return std::shared_ptr<WorkerShares>(new WorkerShares(std::move(post), share));
}

void WorkerShares::Run(const std::string& source, std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    Source& s = sources_[source];
    if (s.running >= share_) {
      s.waiting.push_back(std::move(job));
      return;
    }
    ++s.running;
  }
  Start(source, std::move(job));
}

void WorkerShares::Start(const std::string& source, std::function<void()> job) {
  post_([self = shared_from_this(), source, job = std::move(job)] {
    job();
    self->Ended(source);
  });
}

void WorkerShares::Ended(const std::string& source) {
  std::function<void()> next;
  {
    std::lock_guard lock(mu_);
    auto it = sources_.find(source);
    if (it == sources_.end()) return;
    Source& s = it->second;
    if (s.waiting.empty()) {
      if (--s.running == 0) sources_.erase(it);
      return;
    }
    next = std::move(s.waiting.front());
    s.waiting.pop_front();
  }
  Start(source, std::move(next));
}

}  // namespace orvane::server
