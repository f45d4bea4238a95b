#pragma once
// Each source's share of the worker pool: at most `share` jobs of one source (an IPv4
// address, an IPv6 /64) run at once; the rest of its jobs wait, in order, for one of its
// own to end. So connections of one host whose actions hold a thread for long (double
// clicks) leave the other threads to the other phones. Every method may be called from any
// thread.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::server {

class WorkerShares : public std::enable_shared_from_this<WorkerShares> {
 public:
  using Post = std::function<void(std::function<void()>)>;
  static constexpr std::size_t kShare = 4;

  // `post` runs a job on the pool.
  static std::shared_ptr<WorkerShares> New(Post post, std::size_t share = kShare);

  // Runs `job` through the pool within the source's share.
  void Run(const std::string& source, std::function<void()> job);

 private:
  WorkerShares(Post post, std::size_t share) : post_(std::move(post)), share_(share == 0 ? 1 : share) {}
  void Start(const std::string& source, std::function<void()> job);
  void Ended(const std::string& source);

  struct Source {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };
  const Post post_;
  const std::size_t share_;
  std::mutex mu_;
  std::map<std::string, Source> sources_;  // only those with a job running
};

}  // namespace orvane::server
