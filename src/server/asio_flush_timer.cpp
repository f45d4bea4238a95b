/*
 * Runs a one-shot timer whose every operation is posted to the executor. The handlers share
 * ownership of the timer, so one still pending outlives the object that armed it.
 */
#include "server/asio_flush_timer.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "server/platform.h"

namespace orvane::server {

namespace {

class AsioFlushTimer final : public FlushTimer {
 public:
  explicit AsioFlushTimer(asio::any_io_executor ex)
      : ex_(ex), timer_(std::make_shared<asio::steady_timer>(ex)) {}

  // No cancel here: a wait still pending holds the timer and finds its owner gone.
  ~AsioFlushTimer() override = default;

  void Arm(std::chrono::nanoseconds after, std::function<void()> fire) override {
    // Taken at the call, so time spent queued on the executor does not lengthen the wait.
    auto at = std::chrono::steady_clock::now() + after;
    asio::post(ex_, [timer = timer_, at, fire = std::move(fire)]() mutable {
      // Setting a new expiry cancels a pending wait, whose handler then gets an error and does not
      // fire.
      timer->expires_at(at);
      platform::FineTimerAcquire();
      timer->async_wait([timer, fire = std::move(fire)](std::error_code ec) {
        // Released on cancellation too, to match the acquire made for each wait.
        platform::FineTimerRelease();
        if (!ec) fire();
      });
    });
  }

  void Cancel() override {
    asio::post(ex_, [timer = timer_] { timer->cancel(); });
  }

 private:
  asio::any_io_executor ex_;
  std::shared_ptr<asio::steady_timer> timer_;
};

}  // namespace

std::unique_ptr<FlushTimer> NewAsioFlushTimer(asio::any_io_executor executor) {
  return std::make_unique<AsioFlushTimer>(std::move(executor));
}

}  // namespace orvane::server
